// The rows of libheif's decoded picture as 8-bit blue, green, red and alpha (heif_rows.h).
#include "heif_rows.h"

#include <libheif/heif.h>

#include <cstring>

namespace quoddle::plugin {
namespace {

constexpr heif_channel kPlaneChannels[4] = {heif_channel_R, heif_channel_G, heif_channel_B, heif_channel_Alpha};

// Output position of red, green, blue and alpha in a row of blue, green, red, alpha.
constexpr int kOutput[4] = {2, 1, 0, 3};

}  // namespace

bool HeifRows::Open(const heif_image* image, int32_t width, int32_t height, bool alpha) {
  width_ = width;
  channels_ = alpha ? 4 : 3;
  if (heif_image_get_colorspace(image) != heif_colorspace_RGB ||
      heif_image_get_chroma_format(image) != heif_chroma_444) {
    return false;
  }
  bits_ = heif_image_get_bits_per_pixel_range(image, heif_channel_R);
  if (bits_ < 8 || bits_ > 16) return false;
  for (int c = 0; c < channels_; ++c) {
    const heif_channel channel = kPlaneChannels[c];
    int stride = 0;
    const uint8_t* rows = heif_image_get_plane_readonly(image, channel, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(image, channel);
    // The interleaved picture takes colour and alpha at one depth (heif-convert's request fails otherwise), and
    // libheif does not check that the alpha plane is the picture's size.
    const bool sameDepth = bits_ == 8 ? bits == 8 : bits > 8 && bits <= 16;
    const size_t sampleBytes = bits_ == 8 ? 1 : 2;
    if (rows == nullptr || !sameDepth || heif_image_get_width(image, channel) != width_ ||
        heif_image_get_height(image, channel) != height || stride < 0 ||
        static_cast<size_t>(stride) < static_cast<size_t>(width_) * sampleBytes) {
      return false;
    }
    planes_[c] = {rows, static_cast<size_t>(stride), sampleBytes};
  }
  return channels_ == 4 || heif_image_has_channel(image, heif_channel_Alpha) == 0;
}

void HeifRows::Row(int32_t y, uint8_t* out) const {
  const auto width = static_cast<size_t>(width_);
  const auto channels = static_cast<size_t>(channels_);
  for (int c = 0; c < channels_; ++c) {
    const Plane& plane = planes_[c];
    const uint8_t* in = plane.rows + static_cast<size_t>(y) * plane.stride;
    uint8_t* to = out + kOutput[c];
    if (bits_ == 8) {
      for (size_t x = 0; x < width; ++x, in += plane.step, to += channels) *to = *in;
    } else {
      for (size_t x = 0; x < width; ++x, in += plane.step, to += channels) {
        uint16_t sample = 0;
        std::memcpy(&sample, in, sizeof sample);
        *to = TopEightBits(sample, bits_);
      }
    }
  }
}

}  // namespace quoddle::plugin
