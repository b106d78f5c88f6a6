// Image1: shows one picture at its own size, and lets the user drag it out (no control of ours takes a drop).
#pragma once

#include <QImage>
#include <QLabel>
#include <QPoint>

#include "picture/picture.h"

namespace quoddle {

class ImageView : public QLabel {
  Q_OBJECT

 public:
  explicit ImageView(QWidget* parent = nullptr);

  // Shows a copy of `picture` and takes its size; an empty picture shows nothing.
  void SetPicture(const Picture& picture);
  const QImage& image() const { return image_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  QPoint pressedAt_;
  bool pressed_ = false;
};

}  // namespace quoddle
