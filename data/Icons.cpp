// velto_icons DIRECTORY: the application icon at every size the hicolor theme
// uses, drawn with the tray's own microphone glyph, as DIRECTORY/velto-N.png.
#include "ui/StatusIcons.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) return 2;
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) return 1;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The same drawing as velto.svg: a 48-unit square, the glyph at 1.8 times its size.
    painter.scale(size / 48.0, size / 48.0);
    QPainterPath background;
    background.addRoundedRect(QRectF(2, 2, 44, 44), 10, 10);
    painter.fillPath(background, QColor(0x25, 0x63, 0xeb));
    painter.translate(7.8, 7.8);
    painter.scale(1.8, 1.8);
    velto::drawMicrophoneGlyph(painter, Qt::white);
    painter.end();
    if (!image.save(out.filePath(QStringLiteral("velto-%1.png").arg(size)))) return 1;
  }
  return 0;
}
