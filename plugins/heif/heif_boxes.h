// What the reader finds in a HEIF or AVIF file's boxes itself: the ftyp brands that tell the two formats apart,
// the transforms (irot, imir, clap) of the primary item, which libheif 1.15's C API does not expose, and what
// keeps libheif's decode bounded. Which of several top-level meta boxes libheif reads depends on every box inside
// them, so each check below holds for the items of every top-level meta box.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoddle::plugin {

// The still-image family a file's ftyp box names.
enum class BrandFamily : uint8_t {
  kNone,
  kHeif,  // a brand of heic heix heim heis hevc hevx mif1 msf1, and no AVIF brand
  kAvif,  // a brand of avif avis, whatever else it names
};

// The family of the file whose first `size` bytes are at `head`: the first box must be an ftyp box (32-bit size
// of at least 16, "ftyp"), and its major brand and the compatible brands inside both the box and the head are
// read. A file that names an AVIF brand is AVIF, even when it also names HEIF's generic brands (mif1, msf1), so
// that the two plug-ins never both claim a file.
BrandFamily FamilyOf(const uint8_t* head, size_t size);

// The transforms of an item's properties, in the order its ipma entry lists them.
struct ItemTransforms {
  // How the item as coded is turned for display, as EXIF's Orientation (1 … 8): irot and imir composed in the
  // order of the item's associations, as libheif applies them.
  uint8_t orientation = 1;
  // A clean aperture (clap) crops the item; the reader then leaves every transform to libheif.
  bool cropped = false;
};

// Reads the transforms of item `itemId` from the file's last top-level meta box (iprp: ipco and ipma), the one
// libheif reads when it can parse every box in it. Every read
// stays inside the file and inside the box that holds it, and each box walked advances by at least its header, so
// the walk ends within the file's size. An unreadable structure gives no transforms: libheif has already accepted
// the file, and a transform the walker cannot find is left as stored.
ItemTransforms TransformsOf(const uint8_t* file, size_t size, uint32_t itemId);

// How the file's pictures are coded, from the first codec configuration (hvcC or av1C) among its properties: what
// the reader plans libheif's memory by. Without one it assumes the costlier codec and 4:4:4.
struct Coding {
  bool av1 = true;                // AV1 (av1C), else HEVC (hvcC)
  uint32_t quarterSamples = 12;   // colour samples a pixel, in quarters: 4:0:0 4, 4:2:0 6, 4:2:2 8, 4:4:4 12
};
Coding CodingOf(const uint8_t* file, size_t size);

// True unless an item of type 'grid' or 'iovl' (the primary image, its alpha, an ingredient of another, a
// thumbnail) has data whose output sides are not those of its ispe, or that the walker cannot find (its iinf
// entry, its extents in the file or idat); or is a grid whose columns and rows of tiles, at the sides of its first
// tile's ispe (iref's first dimg reference), do not reach them. libheif makes the picture of either at the sides
// of its data, whatever the ispe says (an overlay of one 64 x 64 tile whose data said 20000 x 20000 took
// heif-convert a minute and gigabytes), and leaves what a grid's tiles do not cover as its allocation found it; the ispe
// is what the bound is judged by. Bounded like TransformsOf.
bool DerivedImagesHoldTogether(const uint8_t* file, size_t size);

// What libheif decodes to make item `primary`: the item itself, the items it is derived from (iref's dimg
// references of a grid, an overlay or an identity transform), theirs in turn, and the auxiliary images (auxl
// references: alpha, depth) of each. libheif decodes each of them whole, and a reference listed twice twice.
struct DecodePlan {
  // False when an item is made from itself, directly or through others (libheif 1.15 follows such a loop until
  // its memory or the stack runs out: a grid of a few kilobytes listing itself as its tile took seconds and
  // hundreds of megabytes before it failed), or when derivations nest more than 16 deep.
  bool sound = false;
  uint64_t largestItem = 0;    // the most pixels an ispe gives among those items
  uint64_t decodedPixels = 0;  // the pixels of every decode, by the items' ispe (saturating)
};
// Bounded by the size of iref: each item is worked out once.
DecodePlan PlanDecode(const uint8_t* file, size_t size, uint32_t primary);

// True unless an item of type 'av01' (the primary image, its alpha, a grid's tile, a thumbnail) has a sequence
// header, in av1C's configOBUs or in its data (iloc's extents, joined), that declares a largest frame wider or taller
// than the item's ispe, each side rounded up to a multiple of 8 (an item without an ispe allows none). The decoder
// allocates for the frame the sequence header declares, whatever the ispe says, and the ispe is what the bound
// is judged by. A sequence header that cannot be read is left to the decoder (av1_sequence.h). Also false when such
// an item's data starts with zeros, where an OBU's header must be. Bounded like TransformsOf.
bool Av1FramesFitTheirItems(const uint8_t* file, size_t size);

// The same for an item of type 'hvc1' and the SPS NAL units of its hvcC and its data (hevc_sps.h): libde265
// decodes the picture the SPS declares and libheif pastes it into the ispe's sides, so that a 64 x 64 tile whose
// SPS says 8192 x 8192 took seconds and hundreds of megabytes and read as a success. Also false when an item's
// data starts with zeros, where a NAL unit's length must be.
bool HevcPicturesFitTheirItems(const uint8_t* file, size_t size);

// The EXIF orientation of `orientation` followed by an irot box of `turns` anticlockwise quarter turns, or by an
// imir box of `axis`. libheif 1.15 (and libavif 0.11, whose avifenc writes these boxes) mirror top to bottom for
// axis 0 and left to right for axis 1; heif-convert's pictures of files carrying either box, alone and together
// with irot, are the ones this mapping turns up.
uint8_t RotatedOrientation(uint8_t orientation, uint32_t turns);
uint8_t MirroredOrientation(uint8_t orientation, uint32_t axis);

}  // namespace quoddle::plugin
