/* The picture-reader plug-in interface on Linux, shared by the host and every plug-in.
 *
 * A plug-in is an ELF shared object named *.spi exporting GetPluginInfo, IsSupported, GetPictureInfo and
 * GetPicture (GetPreview and SpiFree are optional) with the plain C calling convention. Strings are UTF-8;
 * multi-byte fields of bitmap headers are little-endian. Plug-ins are built with -fvisibility=hidden and linked
 * with -Wl,-Bsymbolic; the host loads them with dlopen(path, RTLD_NOW | RTLD_LOCAL) through a path with a '/'.
 */
#ifndef QUODDLE_INPUT_SPI_API_H
#define QUODDLE_INPUT_SPI_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPI_EXPORT __attribute__((visibility("default")))

/* Return codes of GetPictureInfo, GetPicture and GetPreview. */
enum {
  SPI_NOT_IMPLEMENTED = -1,
  SPI_SUCCESS = 0,
  SPI_ABORTED = 1,        /* stopped by the progress callback */
  SPI_UNKNOWN_FORMAT = 2, /* not this plug-in's format: the host asks the next reader */
  SPI_BROKEN_DATA = 3,
  SPI_NO_MEMORY = 4,
  SPI_MEMORY_ERROR = 5,
  SPI_FILE_READ_ERROR = 6,
  SPI_RESERVED = 7,
  SPI_INTERNAL_ERROR = 8
};

/* The flag argument: where the picture comes from. Memory input is mandatory; file input may answer -1. */
enum { SPI_INPUT_FILE = 0, SPI_INPUT_MEMORY = 1 };
/* Added to GetPicture's and GetPictureRows' flag by a host that converts pictures into sRGB, and only for a plug-in
 * that exports GetPictureColour: a plug-in whose samples are in a space the host cannot take as rows (a CMYK JPEG's
 * inks) converts them into sRGB through the file's own profile, where without it it makes them RGB plainly. Samples
 * in RGB or gray still come as stored, for the host to convert. */
#define SPI_COLOURS_TO_SRGB 0x100u

/* IsSupported sees at least this many head bytes, zero past the end of the file. */
#define SPI_HEAD_SIZE 2048
/* The host passes GetPluginInfo a zeroed buffer of at least this many bytes. */
#define SPI_INFO_BUFFER_SIZE 256

/* Compressions of the bitmap headers that GetPicture hands back. */
enum { SPI_BI_RGB = 0, SPI_BI_RLE8 = 1, SPI_BI_RLE4 = 2, SPI_BI_BITFIELDS = 3 };

/* The 40-byte bitmap info header at the start of the info block. */
typedef struct SpiBitmapInfoHeader {
  uint32_t biSize; /* 40 or more */
  int32_t biWidth;
  int32_t biHeight; /* positive: rows bottom-up */
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage; /* stride × |height| */
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
} SpiBitmapInfoHeader;

typedef struct SpiPictureInfo {
  int32_t left, top, width, height;
  uint16_t xDensity, yDensity;
  int16_t colorDepth;
  uint16_t reserved; /* 0 */
  char* info;        /* a malloc'd comment, or NULL */
} SpiPictureInfo;

/* Called with num 0 first and num = denom last; a non-zero return stops the decode, which returns SPI_ABORTED. */
typedef int32_t (*SpiProgressFn)(int32_t num, int32_t denom, intptr_t user);

typedef int32_t (*SpiGetPluginInfoFn)(int32_t infono, char* buf, int32_t buflen);
typedef int32_t (*SpiIsSupportedFn)(const char* path, const void* head);
typedef int32_t (*SpiGetPictureInfoFn)(const char* buf, int64_t len, uint32_t flag, SpiPictureInfo* info);
typedef int32_t (*SpiGetPictureFn)(const char* buf, int64_t len, uint32_t flag, void** bitmapInfo,
                                   void** bitmapBits, SpiProgressFn progress, intptr_t user);
typedef void (*SpiFreeFn)(void* block);
typedef int32_t (*SpiGetPictureOrientationFn)(const char* buf, int64_t len, uint32_t flag, int32_t* orientation);

/* One strip of rows that GetPictureRows hands over: `count` consecutive rows of the picture from row `top`
 * (counted from the top), each in the form the bitmap header gave, `stride` bytes from one row to the row below it
 * (negative when the rows lie bottom-up in memory, as in a pixel block). Each row is readable for the whole of a
 * stored row, (width × depth + 31) / 32 × 4 bytes, and |stride| is at least that. */
typedef struct SpiRowStrip {
  int32_t top;
  int32_t count;
  int64_t stride;
  const void* rows; /* row `top` */
} SpiRowStrip;

/* GetPictureRows' callbacks; a non-zero return stops the decode, which returns SPI_ABORTED. */
typedef int32_t (*SpiRowsStartFn)(const void* bitmapInfo, int64_t infoSize, intptr_t user);
typedef int32_t (*SpiRowStripFn)(const SpiRowStrip* strip, intptr_t user);
typedef int32_t (*SpiGetPictureRowsFn)(const char* buf, int64_t len, uint32_t flag, SpiRowsStartFn start,
                                       SpiRowStripFn rows, SpiProgressFn progress, intptr_t user);

/* The orientations a file may store for its picture, numbered as the EXIF Orientation tag numbers them: how the
 * stored rows are to be turned for the picture to be seen as it was taken. */
enum {
  SPI_ORIENTATION_AS_STORED = 1,  /* row 0 is the top, column 0 the left */
  SPI_ORIENTATION_MIRRORED = 2,   /* mirrored left to right */
  SPI_ORIENTATION_TURNED_180 = 3, /* turned half a turn */
  SPI_ORIENTATION_FLIPPED = 4,    /* mirrored top to bottom */
  SPI_ORIENTATION_TRANSPOSED = 5, /* mirrored along the diagonal from the top left: row 0 becomes column 0 */
  SPI_ORIENTATION_TURNED_90 = 6,  /* to be turned a quarter turn clockwise */
  SPI_ORIENTATION_TRANSVERSE = 7, /* mirrored along the diagonal from the top right */
  SPI_ORIENTATION_TURNED_270 = 8  /* to be turned a quarter turn counter-clockwise */
};

/* Number 0 is the API version ("00IN", "00AM" or "00XN"), 1 the name, 2k+2 the masks of format k ("*.jpg;*.jpeg")
 * and 2k+3 its description. Always NUL-terminates, truncating to buflen - 1; returns the length written, or 0
 * when the number does not exist. */
SPI_EXPORT int32_t GetPluginInfo(int32_t infono, char* buf, int32_t buflen);
/* Non-zero when the plug-in reads the file, judged from its head bytes only; path may be NULL, is never opened. */
SPI_EXPORT int32_t IsSupported(const char* path, const void* head);
SPI_EXPORT int32_t GetPictureInfo(const char* buf, int64_t len, uint32_t flag, SpiPictureInfo* info);
/* Sets both outputs to NULL on entry. On success *bitmapInfo holds the info header followed by 3 masks
 * (SPI_BI_BITFIELDS) or the colour table (8 bits or fewer, biClrUsed set), and *bitmapBits exactly biSizeImage
 * bytes with zeroed row padding. On failure both stay NULL and nothing leaks. No C++ exception or longjmp crosses
 * this boundary. Blocks come from malloc and go back through SpiFree when exported, free otherwise. */
SPI_EXPORT int32_t GetPicture(const char* buf, int64_t len, uint32_t flag, void** bitmapInfo, void** bitmapBits,
                              SpiProgressFn progress, intptr_t user);
SPI_EXPORT int32_t GetPreview(const char* buf, int64_t len, uint32_t flag, void** bitmapInfo, void** bitmapBits,
                              SpiProgressFn progress, intptr_t user);
SPI_EXPORT void SpiFree(void* block);

/* Extension, optional: the orientation the file stores for its picture (SPI_ORIENTATION_*), read from the same
 * input as GetPicture takes (the file's header is enough). GetPicture still hands back the pixels as stored; the
 * host turns them, unless it is asked to keep them as stored. Sets *orientation (1 on entry) and returns
 * SPI_SUCCESS, or returns an error code, which the host takes as 1. A plug-in without the export has every picture
 * shown as stored. */
SPI_EXPORT int32_t GetPictureOrientation(const char* buf, int64_t len, uint32_t flag, int32_t* orientation);

/* Extension, optional: the picture handed over in strips of rows as they are decoded, top row first, so that the
 * host never holds the whole picture. It reads the same input as GetPicture and gives the same pixels, and the
 * result codes mean the same; GetPicture's rules on memory, exceptions and longjmp hold here too.
 *   1. `start` is called once, before any row, with the info block GetPicture would hand back (the 40-byte header
 *      and its masks or colour table, biSizeImage the size the pixel block would have) and its size in bytes.
 *   2. `rows` is called with strips (SpiRowStrip) that together hold every row of the picture exactly once, in
 *      order: the first strip starts at row 0 and each next one where the last ended. The strip and its rows
 *      belong to the plug-in and are valid only during the call.
 *   3. The return is SPI_SUCCESS only after the last row has been handed over. A non-zero return of `start`,
 *      `rows` or `progress` stops the decode with SPI_ABORTED; a plug-in that fails after `start` returns its
 *      error code, and the host forgets the rows it was given.
 * SPI_NOT_IMPLEMENTED, returned before `start` is called, means the plug-in does not stream this input: the host
 * then asks GetPicture. A plug-in without the export is always read through GetPicture. */
SPI_EXPORT int32_t GetPictureRows(const char* buf, int64_t len, uint32_t flag, SpiRowsStartFn start,
                                  SpiRowStripFn rows, SpiProgressFn progress, intptr_t user);

/* What a file says of the colours its samples stand for: how GetPictureColour describes them. */
enum {
  SPI_COLOUR_NONE = 0,        /* nothing: the samples are taken as sRGB */
  SPI_COLOUR_SRGB = 1,        /* the file says sRGB (PNG's sRGB chunk) */
  SPI_COLOUR_ICC = 2,         /* an embedded ICC profile: profile, profileSize */
  SPI_COLOUR_CODE_POINTS = 3, /* a video coding's code points: primaries, transfer, matrix, fullRange */
  SPI_COLOUR_GAMMA = 4        /* a gamma, with chromaticities when the file gives them (PNG's gAMA and cHRM) */
};

typedef struct SpiPictureColour {
  int32_t kind;         /* SPI_COLOUR_* */
  uint32_t profileSize; /* SPI_COLOUR_ICC: the bytes of `profile` */
  void* profile;        /* SPI_COLOUR_ICC: the profile as the file embeds it, from malloc, released like a picture's
                           blocks (SpiFree, or free without it); NULL for every other kind */
  uint16_t primaries;   /* SPI_COLOUR_CODE_POINTS: colour primaries, transfer characteristics and matrix */
  uint16_t transfer;    /* coefficients as the video codings number them (1 BT.709, 12 Display P3, 13 sRGB) */
  uint16_t matrix;
  uint16_t fullRange;   /* non-zero for full-range samples */
  uint32_t gamma;       /* SPI_COLOUR_GAMMA: the file's gamma × 100,000 (45,455 for 1 / 2.2) */
  uint32_t chromaticities[8]; /* SPI_COLOUR_GAMMA: white x, y, red x, y, green x, y, blue x, y, each × 100,000;
                                 all 0 when the file gives none */
} SpiPictureColour;

/* What GetPictureHeader tells of a file's picture, from its header, before any pixel is decoded. */
typedef struct SpiPictureHeader {
  int32_t width;        /* the picture GetPicture and GetPictureRows hand over */
  int32_t height;
  int32_t orientation;  /* SPI_ORIENTATION_*, as GetPictureOrientation answers */
  int32_t streams;      /* non-zero when GetPictureRows reads this input (it will not answer SPI_NOT_IMPLEMENTED) */
  uint64_t decodeBytes; /* about the most memory a decode holds at once: the library's and the plug-in's own,
                           the rows it keeps included; 0 when the plug-in cannot tell */
  SpiPictureColour colour; /* what the file says of its colours, as GetPictureColour answers; its profile is the
                              host's to release, as GetPictureColour's is. SPI_COLOUR_NONE when the plug-in reads
                              no colours or the description cannot be read (the picture is then taken as sRGB) */
} SpiPictureHeader;

/* Extension, optional: everything the host needs before it decodes, in one call that reads the header only (no
 * pixel is decoded, nothing as large as the picture is allocated). Reads the same input as GetPicture. Clears
 * *header on entry; returns SPI_SUCCESS with it filled, or the code GetPicture would return for a header it
 * refuses (SPI_UNKNOWN_FORMAT, SPI_BROKEN_DATA, ...), with nothing left to release. Without the export the host
 * asks GetPictureInfo for the sides, GetPictureOrientation for the orientation and GetPictureColour for the
 * colours, and estimates the memory itself. */
SPI_EXPORT int32_t GetPictureHeader(const char* buf, int64_t len, uint32_t flag, SpiPictureHeader* header);
typedef int32_t (*SpiGetPictureHeaderFn)(const char* buf, int64_t len, uint32_t flag, SpiPictureHeader* header);

/* Extension, optional: what the file says of its colours, read from the same input as GetPicture takes (the file's
 * header is enough). GetPicture and GetPictureRows still hand over the samples as stored; the host converts them
 * into sRGB, unless it is asked to keep them as stored. Clears *colour (SPI_COLOUR_NONE) on entry and returns
 * SPI_SUCCESS with it filled, or an error code, which the host takes as SPI_COLOUR_NONE. A description the host
 * cannot use (a profile it refuses) is also read as sRGB, and so is every picture of a plug-in without the export.
 * A file's rows are always RGB or gray here: a plug-in hands no ICC profile over for samples it has converted from
 * another space (a CMYK JPEG's, which it converts through their profile itself under SPI_COLOURS_TO_SRGB). */
SPI_EXPORT int32_t GetPictureColour(const char* buf, int64_t len, uint32_t flag, SpiPictureColour* colour);
typedef int32_t (*SpiGetPictureColourFn)(const char* buf, int64_t len, uint32_t flag, SpiPictureColour* colour);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(SpiBitmapInfoHeader) == 40, "the bitmap info header is 40 bytes");
static_assert(offsetof(SpiPictureInfo, info) == 24, "the comment pointer sits at offset 24");
static_assert(sizeof(SpiPictureColour) == 64 && offsetof(SpiPictureColour, profile) == 8);
static_assert(sizeof(SpiPictureHeader) == 88 && offsetof(SpiPictureHeader, decodeBytes) == 16 &&
              offsetof(SpiPictureHeader, colour) == 24);
#endif

#endif /* QUODDLE_INPUT_SPI_API_H */
