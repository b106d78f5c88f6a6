// The two cubic enlargement passes, row by row through the shared plan.
#include "support/literal/enlarge_passes.h"

#include <stdexcept>

namespace quoddle {

void WidthEnlargement::EnlargeRow(const uint8_t* source, uint8_t* destination) const {
  for (const EnlargementPlan::Run& run : plan_.runs) EnlargeRun(source, destination, run);
}

// Positions and weights are indexed by the destination pixel j, so runs can be handled
// independently; together they must cover the row, since pixels outside them stay unwritten.
void WidthEnlargement::EnlargeRun(const uint8_t* source, uint8_t* destination,
                                  const EnlargementPlan::Run& run) const {
  for (int32_t j = run.begin; j < run.end; ++j) {
    const SourcePosition at = plan_.positions[j];
    const uint8_t* s = source + 3 * static_cast<size_t>(at.whole);
    uint8_t* d = destination + 3 * static_cast<size_t>(j);
    switch (run.zone) {
      case Zone::kCopy:
        for (int c = 0; c < 3; ++c) d[c] = s[c];
        break;
      case Zone::kLinear:
        // Reads pixels whole and whole + 1, so a linear run must stop short of the last source
        // pixel.
        for (int c = 0; c < 3; ++c) d[c] = LinearValue(at.fraction, s[c], s[3 + c]);
        break;
      case Zone::kCubic: {
        const IntArray& w = plan_.weights[j];
        const int32_t weights[4] = {w[0], w[1], w[2], w[3]};
        // The four taps are pixels whole − 1 to whole + 2: at whole = 5 they are 4, 5, 6 and 7. A
        // cubic run therefore needs one source pixel before whole and two after it.
        for (int c = 0; c < 3; ++c) d[c] = CubicValue(weights, s[c - 3], s[c], s[c + 3], s[c + 6]);
        break;
      }
    }
  }
}

void EnlargeWidth(const Picture& source, Picture& destination, const ResizeProgress& progress) {
  // Equal widths are refused too, before anything is reported or written.
  if (destination.height() != source.height() || destination.width() <= source.width() || source.width() < 1) {
    throw std::invalid_argument("EnlargeWidth needs a wider destination of the same height");
  }
  Report(progress, kWidthPassStart);
  // Planned once, because the positions and weights depend only on the two widths.
  const WidthEnlargement enlargement(source.width(), destination.width());
  const int32_t rows = source.height();
  for (int32_t y = 0; y < rows; ++y) {
    enlargement.EnlargeRow(source.row(y), destination.row(y));
    Report(progress, ProgressAfterRow(kWidthPassStart, y, rows));
  }
}

void EnlargeHeight(const Picture& source, Picture& destination, const ResizeProgress& progress) {
  if (destination.width() != source.width() || destination.height() <= source.height() || source.height() < 1) {
    throw std::invalid_argument("EnlargeHeight needs a taller destination of the same width");
  }
  Report(progress, kHeightPassStart);
  const int32_t nPrime = destination.height();
  const EnlargementPlan plan(source.height(), nPrime);
  for (const EnlargementPlan::Run& run : plan.runs) {
    for (int32_t j = run.begin; j < run.end; ++j) {
      // A destination row has one vertical position, so all its columns share the same weights and
      // zone.
      EnlargeColumns(source, destination.row(j), plan.positions[j], plan.weights[j], run.zone);
      // Uses the row's index, not a count of rows done: three rows report 50, 75 and 100.
      Report(progress, ProgressAfterRow(kHeightPassStart, j, nPrime));
    }
  }
}

}  // namespace quoddle
