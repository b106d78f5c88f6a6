// The picture view: a label sized to its pixmap, with dragging of the picture.
#include "app/image_view.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>

#include "app/picture_image.h"

namespace quoddle {

// Keeps one QImage as the source of both the pixmap shown and the data dragged; a left press arms
// a drag, which the first move far enough from it starts.
ImageView::ImageView(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setAcceptDrops(false);
}

void ImageView::SetPicture(const Picture& picture) {
  image_ = ToQImage(picture);
  setPixmap(image_.isNull() ? QPixmap() : QPixmap::fromImage(image_));
  // The scroll area in main_form.cpp does not resize its widget, so the view must set its own
  // size.
  resize(image_.isNull() ? QSize(0, 0) : image_.size());
}

void ImageView::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  pressedAt_ = event->position().toPoint();
  QLabel::mousePressEvent(event);
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
  const bool farEnough =
      (event->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance();
  if (!pressed_ || !(event->buttons() & Qt::LeftButton) || !farEnough || image_.isNull()) {
    QLabel::mouseMoveEvent(event);
    return;
  }
  // Disarmed before exec, which blocks until the drag ends: another drag needs a new left press.
  pressed_ = false;
  auto* data = new QMimeData;
  data->setImageData(image_);
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

}  // namespace quoddle
