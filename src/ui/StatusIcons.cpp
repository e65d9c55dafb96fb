#include "ui/StatusIcons.h"

#include "ui/SystemColors.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <functional>

using namespace Qt::StringLiterals;

namespace velto {

namespace {

constexpr qreal canvas = 18;

// Paints a drawing made for the 18 x 18 canvas crisply at whatever size the
// tray host asks for.
class DrawnIconEngine : public QIconEngine {
 public:
  using Drawing = std::function<void(QPainter&)>;
  explicit DrawnIconEngine(Drawing drawing) : m_drawing(std::move(drawing)) {}

  // Drawn on a transparent image of its own first: the symbols cut their
  // marks out, which must not punch through whatever the host painted below.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QImage image = render(rect.size() * scale);
    painter->drawImage(rect, image);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override { return QPixmap::fromImage(render(size)); }

  QIconEngine* clone() const override { return new DrawnIconEngine(m_drawing); }

  QImage render(const QSize& size) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(size.width(), size.height());
    painter.translate((size.width() - side) / 2, (size.height() - side) / 2);
    painter.scale(side / canvas, side / canvas);
    m_drawing(painter);
    return image;
  }
  QString key() const override { return u"velto-drawn"_s; }

 private:
  Drawing m_drawing;
};

QIcon drawnIcon(DrawnIconEngine::Drawing drawing) { return QIcon(new DrawnIconEngine(std::move(drawing))); }

QPen strokePen(const QColor& colour, qreal width) {
  QPen pen(colour, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// The symbol stand-ins share a circle or a triangle with a mark inside; the
// filled variants cut the mark out of the shape.
void cutOut(QPainter& painter, const std::function<void()>& mark) {
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  mark();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void drawCrossInCircle(QPainter& p, const QColor& c) {
  p.setPen(strokePen(c, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(2, 2, 14, 14));
  p.drawLine(QPointF(6.5, 6.5), QPointF(11.5, 11.5));
  p.drawLine(QPointF(11.5, 6.5), QPointF(6.5, 11.5));
}

void drawLinkInCircle(QPainter& p, const QColor& c) {
  p.setPen(strokePen(c, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(2, 2, 14, 14));
  p.save();
  p.translate(9, 9);
  p.rotate(-45);
  p.setPen(strokePen(c, 1.2));
  p.drawRoundedRect(QRectF(-4.6, -1.6, 5, 3.2), 1.6, 1.6);
  p.drawRoundedRect(QRectF(-0.4, -1.6, 5, 3.2), 1.6, 1.6);
  p.restore();
}

// A filled circle with `mark` (drawn with the cut-out pen) punched out of it.
template <typename Mark>
void drawMarkInFilledCircle(QPainter& p, const QColor& c, Mark mark) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
  cutOut(p, [&] {
    p.setPen(strokePen(Qt::black, 1.8));
    p.setBrush(Qt::NoBrush);
    mark();
  });
}

void drawCheckInFilledCircle(QPainter& p, const QColor& c) {
  drawMarkInFilledCircle(p, c, [&] {
    p.drawPolyline(QPolygonF({QPointF(5.5, 9.2), QPointF(8, 11.8), QPointF(12.6, 6.4)}));
  });
}

void drawWarningTriangle(QPainter& p, const QColor& c) {
  p.setPen(strokePen(c, 1.5));
  p.setBrush(c);
  p.drawPolygon(QPolygonF({QPointF(9, 2), QPointF(16.5, 15.5), QPointF(1.5, 15.5)}));
  cutOut(p, [&] {
    p.setPen(strokePen(Qt::black, 1.8));
    p.drawLine(QPointF(9, 6.5), QPointF(9, 10.5));
    p.drawPoint(QPointF(9, 13.2));
  });
}

void drawUpArrowInFilledCircle(QPainter& p, const QColor& c) {
  drawMarkInFilledCircle(p, c, [&] {
    p.drawLine(QPointF(9, 13), QPointF(9, 5.5));
    p.drawPolyline(QPolygonF({QPointF(5.8, 8.6), QPointF(9, 5.4), QPointF(12.2, 8.6)}));
  });
}

// The template microphone with a red dot at its foot, cut free of the glyph:
// the mark desktops use for "recording".
void drawRecordingMicrophone(QPainter& p) {
  drawMicrophoneGlyph(p, templateIconColor());
  const QPointF dot(13.5, 13.5);
  cutOut(p, [&] {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(dot, 4.6, 4.6);
  });
  p.setPen(Qt::NoPen);
  p.setBrush(ui::systemRed());
  p.drawEllipse(dot, 3.6, 3.6);
}

QIcon symbol(void (*draw)(QPainter&, const QColor&)) {
  QIcon icon = drawnIcon([draw](QPainter& p) { draw(p, templateIconColor()); });
  icon.setIsMask(true);
  return icon;
}

}  // namespace

QColor templateIconColor() {
  // Halfway between the theme's text and background: a neutral grey that
  // stays visible on light and dark panels alike, whose colour is unknown.
  const QPalette palette = QGuiApplication::palette();
  const QColor text = palette.color(QPalette::WindowText);
  const QColor background = palette.color(QPalette::Window);
  return QColor((text.red() + background.red()) / 2, (text.green() + background.green()) / 2,
                (text.blue() + background.blue()) / 2);
}

void drawMicrophoneGlyph(QPainter& painter, const QColor& colour) {
  painter.save();
  // The glyph is described with the origin at the bottom left.
  painter.translate(0, canvas);
  painter.scale(1, -1);

  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawRoundedRect(QRectF(6, 9, 6, 8), 3, 3);

  QPen pen(colour, 1.5);
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QPainterPath cup(QPointF(4, 9));
  cup.cubicTo(QPointF(4, 4), QPointF(14, 4), QPointF(14, 9));
  painter.drawPath(cup);
  painter.drawLine(QPointF(9, 5), QPointF(9, 2));
  painter.drawLine(QPointF(6, 2), QPointF(12, 2));
  painter.restore();
}

QIcon makeStatusIcon(std::optional<QColor> colour) {
  if (colour) {
    return drawnIcon([c = *colour](QPainter& p) { drawMicrophoneGlyph(p, c); });
  }
  QIcon icon = drawnIcon([](QPainter& p) { drawMicrophoneGlyph(p, templateIconColor()); });
  icon.setIsMask(true);
  return icon;
}

QString themeIconName(const AppState& state) {
  return std::visit(
      []<typename S>(const S&) -> QString {
        if constexpr (std::is_same_v<S, state::NotConfigured>) return u"dialog-error"_s;
        if constexpr (std::is_same_v<S, state::Linking>) return u"insert-link"_s;
        if constexpr (std::is_same_v<S, state::LinkSuccess> || std::is_same_v<S, state::UploadSuccess>)
          return u"emblem-default"_s;
        if constexpr (std::is_same_v<S, state::Uploading>) return u"go-up"_s;
        // Recording and ready show the microphone; a failure is always the
        // drawn red mark (themes colour their warning icons as they like).
        return {};
      },
      state);
}

QIcon fallbackIconForState(const AppState& state) {
  return std::visit(
      []<typename S>(const S&) -> QIcon {
        if constexpr (std::is_same_v<S, state::NotConfigured>) return symbol(drawCrossInCircle);
        if constexpr (std::is_same_v<S, state::Linking>) return symbol(drawLinkInCircle);
        if constexpr (std::is_same_v<S, state::LinkSuccess> || std::is_same_v<S, state::UploadSuccess>)
          return symbol(drawCheckInFilledCircle);
        if constexpr (std::is_same_v<S, state::Recording>) return drawnIcon(drawRecordingMicrophone);
        if constexpr (std::is_same_v<S, state::Failed>)
          return drawnIcon([](QPainter& p) { drawWarningTriangle(p, ui::systemRed()); });
        if constexpr (std::is_same_v<S, state::Ready>) return makeStatusIcon();
        if constexpr (std::is_same_v<S, state::Uploading>) return symbol(drawUpArrowInFilledCircle);
      },
      state);
}

QIcon iconForState(const AppState& state) {
  const QString name = themeIconName(state);
  if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  return fallbackIconForState(state);
}

}  // namespace velto
