/*
 * Icons are drawn as text in an embedded icon font, chosen by ligature names. family registers the
 * font once, font builds a sized font with font merging off, and paint draws a name centred in a
 * rect. icon wraps a GlyphIconEngine that repaints the glyph at whatever size and scale Qt asks
 * for, faded in the disabled mode. pixmap and exists build on these.
 */
#include "ui/common/icons.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QIconEngine>
#include <QPainter>
#include <QTextLayout>
#include <QtDebug>

#include "ui/common/resources.h"

namespace qb {
namespace {

class GlyphIconEngine final : public QIconEngine {
 public:
  GlyphIconEngine(QString name, QColor color, int px)
      : _name(std::move(name)), _color(color), _px(px) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor color = _color;
    // Multiplies the existing alpha: an opaque colour drops to 0.38, and a half-transparent one to
    // 0.19.
    if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.38f);
    Icons::paint(*painter, rect, _name, color);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    // Sized in device pixels but painted in logical ones: 24 px at scale 2 gives a 48×48 pixmap
    // with ratio 2, painted as 24×24.
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }

  // Only the requested size is reported; drawing still scales to any rect.
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(_px, _px)}; }
  QIconEngine* clone() const override { return new GlyphIconEngine(_name, _color, _px); }
  QString key() const override { return QStringLiteral("qb-material-glyph"); }

 private:
  QString _name;
  QColor _color;
  int _px;
};

}  // namespace

QString Icons::family() {
  // Runs once per process. The resources are set up before the font is read from them. When
  // loading fails, the warning is printed once and a fixed family name is returned.
  static const QString loaded = [] {
    initUiResources();
    const int id =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
      qWarning() << "The Material Icons font could not be loaded; icons will be missing.";
      return QStringLiteral("Material Icons");
    }
    return families.first();
  }();
  return loaded;
}

QFont Icons::font(qreal pixelSize) {
  QFont font(family());
  // Rounded and at least 1 px: a request of 0.4 becomes 1.
  font.setPixelSize(qMax(1, qRound(pixelSize)));
  // A name the font does not know must not be drawn as letters from another font.
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferAntialias));
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

void Icons::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
  painter.save();
  painter.setFont(font(qMin(rect.width(), rect.height())));
  painter.setPen(color);
  painter.drawText(rect, Qt::AlignCenter, name);
  painter.restore();
}

QPixmap Icons::pixmap(const QString& name, const QColor& color, int px, qreal devicePixelRatio) {
  return icon(name, color, px).pixmap(QSize(px, px), devicePixelRatio);
}

QIcon Icons::icon(const QString& name, const QColor& color, int px) {
  return QIcon(new GlyphIconEngine(name, color, px));
}

// Lays the name out at 24 px. Any glyph with index 0 means the font lacks it, and a name that does
// not form a single glyph is rejected as well.
bool Icons::exists(const QString& name) {
  if (name.isEmpty()) return false;
  QTextLayout layout(name, font(24));
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int glyphs = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (quint32 index : run.glyphIndexes()) {
      if (index == 0) return false;  // .notdef
      ++glyphs;
    }
  }
  return glyphs == 1;
}

}  // namespace qb
