#include "ui/StatusIcons.h"

#include "platform/IconTheme.h"
#include "ui/SystemColors.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <functional>

using namespace Qt::StringLiterals;

namespace velto {

namespace {

constexpr qreal canvas = 18;

// A drawing for the 18 x 18 canvas in the ink colour given.
using Drawing = std::function<void(QPainter&, const QColor& ink)>;

// Paints a drawing made for the 18 x 18 canvas crisply at whatever size the
// tray host asks for, in the palette's text colour with a rim of its window
// colour one unit wide: the rim keeps the picture apart from a panel of any
// colour. Carries the name of the matching symbolic icon, if any.
class DrawnIconEngine : public QIconEngine {
 public:
  DrawnIconEngine(Drawing drawing, QString name) : m_drawing(std::move(drawing)), m_name(std::move(name)) {}

  // Drawn on a transparent image of its own first: the symbols cut their
  // marks out, which must not punch through whatever the host painted below.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawImage(rect, render(rect.size() * scale));
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override { return QPixmap::fromImage(render(size)); }
  QIconEngine* clone() const override { return new DrawnIconEngine(m_drawing, m_name); }
  QString key() const override { return u"velto-drawn"_s; }
  QString iconName() override { return m_name; }

 private:
  QImage render(const QSize& size) const {
    const QPalette palette = QGuiApplication::palette();
    const QImage picture = draw(size, palette.color(QPalette::WindowText));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const qreal unit = std::min(size.width(), size.height()) / canvas;
    for (int step = 0; step < 8; ++step) {
      const qreal angle = step * M_PI / 4;
      painter.drawImage(QPointF(unit * std::cos(angle), unit * std::sin(angle)), picture);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), palette.color(QPalette::Window));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, picture);
    return image;
  }

  QImage draw(const QSize& size, const QColor& ink) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(size.width(), size.height());
    painter.translate((size.width() - side) / 2, (size.height() - side) / 2);
    painter.scale(side / canvas, side / canvas);
    m_drawing(painter, ink);
    return image;
  }

  Drawing m_drawing;
  QString m_name;
};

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
void drawRecordingMicrophone(QPainter& p, const QColor& c) {
  drawMicrophoneGlyph(p, c);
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

// The template microphone with a pause sign at its foot, cut free of the glyph.
void drawPausedMicrophone(QPainter& p, const QColor& c) {
  drawMicrophoneGlyph(p, c);
  cutOut(p, [&] {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(13.5, 13.5), 4.6, 4.6);
  });
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRect(QRectF(10.9, 10, 2, 7));
  p.drawRect(QRectF(14.1, 10, 2, 7));
}

// Red dark enough (or light enough) to stand out well from the window
// colour, which is also the rim's: the triangle reads on a panel of either
// tone, also one a little lighter or darker than the window.
void drawFailureTriangle(QPainter& p, const QColor&) {
  const QColor window = QGuiApplication::palette().color(QPalette::Window);
  drawWarningTriangle(p, ui::readableOn(ui::systemRed(), window, 6.0));
}

struct StatePicture {
  const char* name;
  void (*draw)(QPainter&, const QColor&);
};

StatePicture pictureFor(const AppState& state) {
  return std::visit(
      []<typename S>([[maybe_unused]] const S& shown) -> StatePicture {
        if constexpr (std::is_same_v<S, state::NotConfigured>) return {"velto-unlinked-symbolic", drawCrossInCircle};
        if constexpr (std::is_same_v<S, state::Linking>) return {"velto-linking-symbolic", drawLinkInCircle};
        if constexpr (std::is_same_v<S, state::LinkSuccess> || std::is_same_v<S, state::UploadSuccess>)
          return {"velto-done-symbolic", drawCheckInFilledCircle};
        if constexpr (std::is_same_v<S, state::Recording>) {
          if (shown.pausedAt) return {"velto-paused-symbolic", drawPausedMicrophone};
          return {"velto-recording-symbolic", drawRecordingMicrophone};
        }
        if constexpr (std::is_same_v<S, state::Failed>) return {"velto-failed-symbolic", drawFailureTriangle};
        if constexpr (std::is_same_v<S, state::Ready>) return {"velto-microphone-symbolic", drawMicrophoneGlyph};
        if constexpr (std::is_same_v<S, state::Uploading>) return {"velto-uploading-symbolic", drawUpArrowInFilledCircle};
      },
      state);
}

// Whether the desktop's icon theme has the symbolic icon (put there the
// first time it is asked for).
bool themeHas(const QString& name) {
  static QHash<QString, bool> provided;
  const auto known = provided.constFind(name);
  if (known != provided.cend()) return *known;
  const bool has = provideThemeIcon(name, symbolicIconSvg(name));
  provided.insert(name, has);
  return has;
}

}  // namespace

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

QString symbolicIconName(const AppState& state) { return QString::fromLatin1(pictureFor(state).name); }

QByteArray symbolicIconSvg(const QString& name) {
  QFile file(u":/tray-icons/"_s + name + u".svg"_s);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QIcon iconForState(const AppState& state) {
  const StatePicture picture = pictureFor(state);
  const QString name = QString::fromLatin1(picture.name);
  return QIcon(new DrawnIconEngine(picture.draw, themeHas(name) ? name : QString()));
}

QIcon fallbackIconForState(const AppState& state) { return QIcon(new DrawnIconEngine(pictureFor(state).draw, {})); }

}  // namespace velto
