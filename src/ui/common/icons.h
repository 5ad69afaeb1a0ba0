#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace qb {

// Google's Material Icons font, compiled into the program: icons are named by their
// ligature ("inventory_2", "receipt_long", "door_sliding", ...) and drawn as text.
class Icons {
 public:
  // The font's family, registered with the font database on first use.
  static QString family();
  static QFont font(qreal pixelSize);

  // Draws the glyph centred in `rect`, as large as the rect's smaller side.
  static void paint(QPainter& painter, const QRectF& rect, const QString& name,
                    const QColor& color);
  static QPixmap pixmap(const QString& name, const QColor& color, int px,
                        qreal devicePixelRatio = 1.0);
  // Sharp at every size and scale; the disabled mode draws the glyph faded.
  static QIcon icon(const QString& name, const QColor& color, int px = 24);

  // True when the font draws `name` as one glyph, i.e. the name is a real icon.
  static bool exists(const QString& name);
};

}  // namespace qb
