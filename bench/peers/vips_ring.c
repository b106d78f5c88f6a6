/* Times libvips `shrink` making the 33 odd squares 1 x 1 ... 65 x 65 from one picture held in memory:
 * `vips_ring FILE RUNS` prints the median and the fastest run in milliseconds. Each square is written to
 * memory so that it is really computed; the operation cache is off, so no run reuses another's result. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <vips/vips.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int Compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) || argc < 3) vips_error_exit("usage: vips_ring FILE RUNS");
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  VipsImage* file = vips_image_new_from_file(argv[1], NULL);
  if (file == NULL) vips_error_exit(NULL);
  VipsImage* source = vips_image_copy_memory(file);
  if (source == NULL) vips_error_exit(NULL);
  const int runs = atoi(argv[2]) > 0 ? atoi(argv[2]) : 1;
  double* times = malloc(sizeof(double) * runs);
  const double width = vips_image_get_width(source), height = vips_image_get_height(source);
  for (int run = -1; run < runs; ++run) { /* run -1 warms the caches and is not counted */
    const double start = Now();
    for (int n = 1; n <= 65; n += 2) {
      VipsImage* out = NULL;
      if (vips_shrink(source, &out, width / n, height / n, NULL)) vips_error_exit(NULL);
      size_t size = 0;
      void* pixels = vips_image_write_to_memory(out, &size);
      if (pixels == NULL) vips_error_exit(NULL);
      if (vips_image_get_width(out) != n || vips_image_get_height(out) != n) {
        fprintf(stderr, "vips_ring: shrink gave %dx%d for %d\n", vips_image_get_width(out), vips_image_get_height(out), n);
      }
      g_free(pixels);
      g_object_unref(out);
    }
    if (run >= 0) times[run] = Now() - start;
  }
  qsort(times, runs, sizeof(double), Compare);
  printf("median %.3f ms  fastest %.3f ms\n", times[runs / 2], times[0]);
  free(times);
  g_object_unref(source);
  g_object_unref(file);
  vips_shutdown();
  return 0;
}
