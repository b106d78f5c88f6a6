// Reading a TIFF page through libtiff's RGBA interface into a 24-bit DIB, a band or a scanline at a time.
//
// The page is read a band of whole strips or tile rows at a time into a small raster, or, when a single strip is
// too large for that, one scanline at a time through the interface's own conversion; either way every row is
// composited over white into the DIB as it arrives, so that nothing but the DIB is as large as the picture. The
// interface hands back alpha premultiplied, so compositing over white is c + 255 − a, the same bytes the
// straight-alpha formula gives.
#include "tiff_page.h"

#include <algorithm>
#include <vector>

namespace quoddle::plugin {
namespace {

// A band's raster: enough rows that small strips are read many at a time.
constexpr uint64_t kBandRasterBytes = uint64_t{16} << 20;
// A band whose raster and strip or tile buffers would hold more than this is read a scanline at a time instead,
// where the layout allows.
constexpr uint64_t kBandBytes = uint64_t{48} << 20;

// The RGBA interface's A, B, G, R words (alpha premultiplied) become B, G, R over white.
void AbgrOverWhite(const uint32_t* in, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i, out += 3) {
    const uint32_t abgr = in[i];
    const uint32_t clear = 255 - TIFFGetA(abgr);
    out[0] = static_cast<uint8_t>(std::min<uint32_t>(255, TIFFGetB(abgr) + clear));
    out[1] = static_cast<uint8_t>(std::min<uint32_t>(255, TIFFGetG(abgr) + clear));
    out[2] = static_cast<uint8_t>(std::min<uint32_t>(255, TIFFGetR(abgr) + clear));
  }
}

// Chooses how to read: a band of whole strips or tile rows while it holds at most kBandBytes, else a scanline at a
// time where a scanline is one row of pixels (contiguous samples, no YCbCr subsampling, which packs several rows
// into one block), else a band all the same. SPI_BROKEN_DATA when libtiff cannot size a row.
int32_t PlanReading(TIFF* tiff, const TIFFRGBAImage& image, uint32_t width, uint32_t height, ReadPlan& plan) {
  const uint64_t rasterRow = uint64_t{width} * 4;
  // A band is whole strips or tile rows, read into one buffer a strip or tile (one a plane for separate planes).
  uint32_t unitRows = 0;
  uint64_t unitBytes = 0;
  if (TIFFIsTiled(tiff)) {
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &unitRows);
    unitBytes = TIFFTileSize64(tiff);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &unitRows);
    unitRows = std::min(unitRows, height);
    unitBytes = TIFFStripSize64(tiff);
  }
  const uint64_t planes = image.isContig ? 1 : std::min<uint16_t>(image.samplesperpixel, 4);
  bool bandFits = false;
  if (unitRows > 0 && unitBytes > 0) {
    // Each product stays far below 2^64: rows ≤ height ≤ 2^27 and a raster row ≤ 2^29 bytes; libtiff's sizes are
    // compared by division, as they may be anything it did not find to overflow.
    const uint64_t units = std::max<uint64_t>(1, kBandRasterBytes / (rasterRow * unitRows));
    const uint64_t rows = std::min<uint64_t>(units * unitRows, height);
    const uint64_t raster = rows * rasterRow;
    plan.bandRows = static_cast<uint32_t>(rows);
    bandFits = raster <= kBandBytes && unitBytes <= (kBandBytes - raster) / planes;
    plan.bytes = unitBytes <= (UINT64_MAX - raster) / planes ? raster + unitBytes * planes : UINT64_MAX;
  }
  uint16_t subsampleH = 1, subsampleV = 1;
  if (image.photometric == PHOTOMETRIC_YCBCR) {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &subsampleH, &subsampleV);
  }
  const bool scanlines = !TIFFIsTiled(tiff) && image.isContig && subsampleH == 1 && subsampleV == 1;
  if (bandFits || !scanlines) return plan.bandRows != 0 ? SPI_SUCCESS : SPI_BROKEN_DATA;
  const uint64_t scanline = TIFFScanlineSize64(tiff);
  if (scanline == 0) return SPI_BROKEN_DATA;  // libtiff found the row size out of range
  plan.bandRows = 0;
  plan.bytes = rasterRow + scanline;
  return SPI_SUCCESS;
}

// Reads bands of whole strips or tile rows. Asked for the page's own orientation, the interface neither flips nor
// mirrors, so band [first, first + rows) of the file fills the rows from `first` down. Progress counts the rows as
// they are written, so that each is final as soon as it is reported.
int32_t ReadBands(TIFFRGBAImage& image, const ReadPlan& plan, RowSink& sink, uint32_t width, uint32_t height,
                  Progress& progress) {
  std::vector<uint32_t> raster(size_t{width} * plan.bandRows);
  image.req_orientation = image.orientation;
  for (uint32_t first = 0; first < height; first += plan.bandRows) {
    const uint32_t rows = std::min(plan.bandRows, height - first);
    image.row_offset = static_cast<int>(first);
    if (!TIFFRGBAImageGet(&image, raster.data(), width, rows)) return SPI_BROKEN_DATA;
    for (uint32_t i = 0; i < rows; ++i) {
      AbgrOverWhite(raster.data() + size_t{i} * width, sink.Row(static_cast<int32_t>(first + i)), width);
      if (progress.Stopped(static_cast<int32_t>(first + i + 1))) return SPI_ABORTED;
    }
  }
  return SPI_SUCCESS;
}

// Reads one scanline at a time and converts it with the interface's own routine for the page's layout.
int32_t ReadScanlines(TIFF* tiff, TIFFRGBAImage& image, RowSink& sink, uint32_t width, uint32_t height,
                      Progress& progress) {
  std::vector<uint8_t> scanline(static_cast<size_t>(TIFFScanlineSize64(tiff)));
  std::vector<uint32_t> raster(width);
  for (uint32_t row = 0; row < height; ++row) {
    if (TIFFReadScanline(tiff, scanline.data(), row, 0) < 0) return SPI_BROKEN_DATA;
    image.put.contig(&image, raster.data(), 0, 0, width, 1, 0, 0, scanline.data());
    AbgrOverWhite(raster.data(), sink.Row(static_cast<int32_t>(row)), width);
    if (progress.Stopped(static_cast<int32_t>(row + 1))) return SPI_ABORTED;
  }
  return SPI_SUCCESS;
}

}  // namespace

TiffPage::~TiffPage() {
  if (begun_) TIFFRGBAImageEnd(&image_);
}

int32_t TiffPage::Begin(TIFF* tiff, uint32_t width, uint32_t height) {
  tiff_ = tiff;
  width_ = width;
  height_ = height;
  char reason[1024] = {};
  if (!TIFFRGBAImageOK(tiff, reason)) return SPI_BROKEN_DATA;  // a layout the RGBA interface cannot read
  begun_ = TIFFRGBAImageBegin(&image_, tiff, /*stop on error*/ 1, reason) != 0;
  if (!begun_) return SPI_BROKEN_DATA;
  return PlanReading(tiff, image_, width, height, plan_);
}

uint64_t TiffPage::Bytes() const {
  const uint64_t units = TIFFIsTiled(tiff_) ? TIFFNumberOfTiles(tiff_) : TIFFNumberOfStrips(tiff_);
  return plan_.bytes + units * 2 * sizeof(uint64_t);
}

int32_t TiffPage::Read(RowSink& sink, Progress& progress) {
  return plan_.bandRows != 0 ? ReadBands(image_, plan_, sink, width_, height_, progress)
                             : ReadScanlines(tiff_, image_, sink, width_, height_, progress);
}

}  // namespace quoddle::plugin
