// Draws Quillbase's own artwork: the two brand marks and the five category pictures.
// Every shape is plain QPainter geometry on a 100 x 100 grid, rendered at 512 px.
//
//   cmake --build <build dir> --target qb_draw_artwork
//   <build dir>/src/ui/qb_draw_artwork assets
//
// The PNGs it writes are committed; run it again after changing a drawing.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <cstdio>
#include <functional>

namespace {

// Side of every output PNG in pixels. render scales the painter by kPixels / 100 = 5.12, so each
// drawing works in 0 to 100 units; for example, the point (50, 50) lands at pixel 256.
constexpr int kPixels = 512;

// One palette for every picture: flat fills, the brand green first.
const QColor kGreen(0x19, 0xB4, 0x7A);
const QColor kGreenLight(0x4C, 0xCE, 0x9B);
const QColor kGreenPale(0xBF, 0xEE, 0xD9);
const QColor kGreenDark(0x0E, 0x8A, 0x5C);
const QColor kGreenDeep(0x0A, 0x5C, 0x3F);
const QColor kMint(0xE8, 0xF7, 0xEF);
const QColor kSlate(0x2B, 0x3A, 0x4A);
const QColor kSlateLight(0x5A, 0x6B, 0x7D);
const QColor kMetal(0xC3, 0xCC, 0xD6);
const QColor kMetalDark(0x8F, 0x9B, 0xA8);
const QColor kGlass(0xCF, 0xEC, 0xF8);
const QColor kGlassDeep(0x9C, 0xD4, 0xEE);
const QColor kAmber(0xF4, 0xB4, 0x41);
const QColor kWood(0xD9, 0x8E, 0x4A);
const QColor kWoodDark(0xB4, 0x65, 0x25);
const QColor kViolet(0x8B, 0x5C, 0xF6);
const QColor kRose(0xEC, 0x6A, 0x9C);
const QColor kWhite(Qt::white);

// Takes the colour by value and returns the changed copy, so the shared palette constants keep
// full opacity. Alpha runs from 0 (clear) to 255 (opaque); withAlpha(kWhite, 200) is white at
// about 78%.
QColor withAlpha(QColor color, int alpha) {
  color.setAlpha(alpha);
  return color;
}

// Leaves the painter with no pen and this brush. drawShowcase and drawDoor rely on that when they
// only call setBrush and then drawEllipse, so their knobs get no outline.
void fillRounded(QPainter& p, const QRectF& rect, qreal radius, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(rect, radius, radius);
}

// The same outline-free fill as fillRounded, for curved or cut shapes that a rounded rectangle
// cannot make.
void fillPath(QPainter& p, const QPainterPath& path, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(path);
}

// Round caps reach half the width past each end. A 3-wide line from (30, 88) to (82, 88) covers x
// from 28.5 to 83.5. The brush is cleared so the line fills nothing else.
void strokeLine(QPainter& p, QPointF from, QPointF to, qreal width, const QColor& color) {
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawLine(from, to);
}

// The soft floor shadow under every object picture.
void floorShadow(QPainter& p, QPointF centre, qreal halfWidth) {
  // Alpha 46 at the centre fades to 0 at halfWidth, so the shadow has no hard edge.
  QRadialGradient shade(centre, halfWidth);
  shade.setColorAt(0, withAlpha(kSlate, 46));
  shade.setColorAt(1, withAlpha(kSlate, 0));
  p.save();
  // Scaling about the centre (translate, scale, translate back) keeps the shadow where it was
  // asked for. With halfWidth 38 the circle becomes an ellipse 76 wide and about 12 tall. restore
  // then undoes the squash for every later shape.
  p.translate(centre);
  p.scale(1, 0.16);
  p.translate(-centre);
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawEllipse(centre, halfWidth, halfWidth);
  p.restore();
}

// The quill: a leaf-shaped feather leaning to the right; its shaft runs along the fold and
// out into a nib. The barb splits are cut out, so the ground shows through them.
struct QuillColours {
  // Fill of the whole feather before shading.
  QColor vane;
  // Fill of the part of the vane below the shaft line, painted over the vane colour.
  QColor vaneShade;
  // Colour of both the shaft stroke and the nib triangle.
  QColor shaft;
};

// Paints in the caller's 100-unit grid: the cut vane first, its shaded lower half over it, then
// shaft and nib last so they lie on top.
void drawQuill(QPainter& p, const QuillColours& colours) {
  const QPointF nibEnd(22, 86);
  const QPointF tip(76, 16.25);  // on the shaft's line, so the fold runs tip to nib

  QPainterPath vane;
  vane.moveTo(33, 73);
  vane.cubicTo(22, 56, 30, 30, tip.x(), tip.y());
  vane.cubicTo(77, 40, 64, 66, 39, 76);
  vane.closeSubpath();
  QPainterPath splits;
  splits.moveTo(22, 49);
  splits.lineTo(40.5, 52.5);
  splits.lineTo(22, 54);
  splits.closeSubpath();
  splits.moveTo(40, 25);
  splits.lineTo(53.5, 35.5);
  splits.lineTo(44, 22);
  splits.closeSubpath();
  // The vane is cut before the shading below intersects it, so the splits stay open in both the
  // light and the shaded half.
  vane = vane.subtracted(splits);
  fillPath(p, vane, colours.vane);

  // The half below the shaft is a shade darker, so the feather reads as folded along it.
  const QPointF along = tip - nibEnd;
  // Runs one shaft length past each end of the shaft line, to (-32, 155.75) and (130, -53.5), then
  // to (150, 150) beyond the grid's corner. The triangle covers everything to the lower right of
  // the shaft, and intersected keeps only the vane inside it.
  QPainterPath below;
  below.moveTo(nibEnd - along);
  below.lineTo(tip + along);
  below.lineTo(150, 150);
  below.closeSubpath();
  fillPath(p, vane.intersected(below), colours.vaneShade);

  // 48.0 / 54.0 stops the shaft at 48 of the 54 units the tip lies right of the nib, so it ends at
  // (70, 24), short of the tip at x 76.
  strokeLine(p, nibEnd, nibEnd + along * (48.0 / 54.0), 3.2, colours.shaft);
  QPainterPath nib;
  // The nib's point (20.2, 88.4) lies just past nibEnd, so it carries the round-capped shaft on
  // into a point.
  nib.moveTo(20.2, 88.4);
  nib.lineTo(23.4, 81.0);
  nib.lineTo(27.2, 84.0);
  nib.closeSubpath();
  fillPath(p, nib, colours.shaft);
}

// Fills the whole 0 to 100 square, so this mark has no transparent pixels. The category pictures
// paint no ground and keep render's transparent fill.
void drawBrandMark(QPainter& p) {
  QLinearGradient ground(QPointF(0, 0), QPointF(100, 100));
  ground.setColorAt(0, QColor(0x2A, 0xC8, 0x8C));
  ground.setColorAt(1, QColor(0x11, 0x9C, 0x68));
  p.fillRect(QRectF(0, 0, 100, 100), ground);
  // A faint ruled line under the nib: the ledger the quill writes in.
  strokeLine(p, QPointF(30, 88), QPointF(82, 88), 3, withAlpha(kWhite, 90));
  // C++20 designated initialisers must follow QuillColours' member order: vane, vaneShade, shaft.
  drawQuill(p, {.vane = kWhite, .vaneShade = QColor(0xDD, 0xF6, 0xEA), .shaft = kGreenDeep});
}

void drawSplashMark(QPainter& p) {
  // The gradient fades over 90 units from (35, 30). The far corner (100, 100) is about 95.5 away,
  // so the default pad spread holds it at kMint.
  QRadialGradient ground(QPointF(35, 30), 90);
  ground.setColorAt(0, kWhite);
  ground.setColorAt(1, kMint);
  p.fillRect(QRectF(0, 0, 100, 100), ground);
  // The same ledger line as the brand mark, but opaque pale green on the light ground instead of
  // translucent white.
  strokeLine(p, QPointF(30, 88), QPointF(82, 88), 3, kGreenPale);
  drawQuill(p, {.vane = kGreen, .vaneShade = kGreenDark, .shaft = kGreenDeep});
}

void drawWindow(QPainter& p) {
  // Shapes are painted back to front. The frame is drawn first, then its darker inner recess, then
  // the panes over it, and the sill last.
  floorShadow(p, QPointF(50, 88), 38);
  fillRounded(p, QRectF(16, 10, 68, 72), 8, kGreen);
  fillRounded(p, QRectF(22, 16, 56, 60), 4, kGreenDark);
  // Four panes with a diagonal glint each.
  const QRectF panes[] = {QRectF(24, 18, 24.5, 27), QRectF(51.5, 18, 24.5, 27),
                          QRectF(24, 48, 24.5, 26), QRectF(51.5, 48, 24.5, 26)};
  for (const QRectF& pane : panes) {
    // Each pane gets its own gradient corner to corner, so every pane shows the full glass shade
    // range instead of a quarter of it.
    QLinearGradient glass(pane.topLeft(), pane.bottomRight());
    glass.setColorAt(0, kGlass);
    glass.setColorAt(1, kGlassDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawRoundedRect(pane, 2.5, 2.5);
    p.save();
    // The clip keeps the glints within the pane. restore removes it before the sill, which lies
    // outside every pane.
    p.setClipRect(pane);
    strokeLine(p, pane.topLeft() + QPointF(5, 15), pane.topLeft() + QPointF(15, 5), 3.2,
               withAlpha(kWhite, 200));
    strokeLine(p, pane.topLeft() + QPointF(9, 21), pane.topLeft() + QPointF(21, 9), 1.8,
               withAlpha(kWhite, 150));
    p.restore();
  }
  // Sill.
  fillRounded(p, QRectF(10, 78, 80, 8), 4, kGreenDeep);
  // Highlight strip along the sill's top edge, inset 2 units at each end.
  fillRounded(p, QRectF(12, 78, 76, 3.2), 1.6, kGreenLight);
}

void drawShowcase(QPainter& p) {
  floorShadow(p, QPointF(50, 92), 36);
  // Legs, body and crown of the cabinet.
  fillRounded(p, QRectF(22, 82, 7, 9), 2, kGreenDeep);
  fillRounded(p, QRectF(71, 82, 7, 9), 2, kGreenDeep);
  fillRounded(p, QRectF(16, 12, 68, 74), 9, kGreen);
  // The crown is wider than the body (13 to 87 against 16 to 84) and painted over its top.
  fillRounded(p, QRectF(13, 8, 74, 10), 5, kGreenDark);
  QRectF glassRect(22, 22, 56, 52);
  QLinearGradient glass(glassRect.topLeft(), glassRect.bottomRight());
  glass.setColorAt(0, kGlass);
  glass.setColorAt(1, QColor(0xB8, 0xE1, 0xF3));
  p.setPen(Qt::NoPen);
  p.setBrush(glass);
  p.drawRoundedRect(glassRect, 4, 4);
  // Shelves and what stands on them.
  fillRounded(p, QRectF(22, 45, 56, 3), 1.5, kWhite);
  fillRounded(p, QRectF(22, 70, 56, 4), 1.5, kWhite);
  fillRounded(p, QRectF(28, 31, 11, 14), 2.5, kViolet);
  fillRounded(p, QRectF(30.5, 28, 6, 4), 1.5, kViolet.darker(120));
  // No setPen here: fillRounded above already left the painter with no pen.
  p.setBrush(kAmber);
  p.drawEllipse(QPointF(52, 38.5), 6.5, 6.5);
  fillRounded(p, QRectF(63, 34, 9, 11), 2.5, kRose);
  QPainterPath vase;
  vase.moveTo(30, 70);
  vase.cubicTo(25, 62, 29, 56, 33, 53);
  vase.lineTo(33, 50);
  vase.lineTo(39, 50);
  vase.lineTo(39, 53);
  vase.cubicTo(43, 56, 47, 62, 42, 70);
  vase.closeSubpath();
  fillPath(p, vase, kGreenDark);
  fillRounded(p, QRectF(52, 58, 20, 12), 3, kSlateLight);
  fillRounded(p, QRectF(55, 61, 14, 3), 1.5, withAlpha(kWhite, 170));
  p.save();
  // Only the stretch from about (66, 74) to (78, 62) of this diagonal falls inside the glass, so
  // the clip leaves a short glare in its lower-right corner.
  p.setClipRect(glassRect);
  strokeLine(p, QPointF(60, 80), QPointF(84, 56), 4, withAlpha(kWhite, 120));
  p.restore();
  // Base drawer with its knob.
  fillRounded(p, QRectF(22, 77, 56, 5), 2, kGreenDark);
  p.setBrush(kAmber);
  p.drawEllipse(QPointF(50, 79.5), 1.8, 1.8);
}

void drawDoor(QPainter& p) {
  floorShadow(p, QPointF(50, 92), 34);
  fillRounded(p, QRectF(22, 6, 56, 86), 6, kGreenDeep);
  QRectF leaf(27, 11, 46, 78);
  // Left-to-right gradient ending in kWoodDark lightened by 15%.
  QLinearGradient wood(leaf.topLeft(), leaf.topRight());
  wood.setColorAt(0, kWood);
  wood.setColorAt(1, kWoodDark.lighter(115));
  p.setPen(Qt::NoPen);
  p.setBrush(wood);
  p.drawRoundedRect(leaf, 3, 3);
  // Glazed top panel and a raised lower panel.
  QRectF lite(33, 17, 34, 24);
  QLinearGradient glass(lite.topLeft(), lite.bottomRight());
  glass.setColorAt(0, kGlass);
  glass.setColorAt(1, kGlassDeep);
  p.setBrush(glass);
  p.drawRoundedRect(lite, 3, 3);
  p.save();
  p.setClipRect(lite);
  strokeLine(p, QPointF(38, 36), QPointF(52, 22), 3, withAlpha(kWhite, 190));
  p.restore();
  // A dark square with a lighter one 2 units inside it on each side leaves a 2-unit edge that
  // reads as a raised panel.
  fillRounded(p, QRectF(33, 48, 34, 34), 3, kWoodDark);
  fillRounded(p, QRectF(35, 50, 30, 30), 2.5, kWood);
  // Handle.
  fillRounded(p, QRectF(62, 49, 4.5, 13), 2.2, kGreenDeep);
  p.setBrush(kAmber);
  p.drawEllipse(QPointF(64.2, 52), 3.2, 3.2);
  // Threshold.
  fillRounded(p, QRectF(18, 88, 64, 5), 2.5, kGreen);
}

void drawEco(QPainter& p) {
  floorShadow(p, QPointF(50, 93), 30);
  // Stem and two leaves.
  p.setPen(QPen(kGreenDark, 3.6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QPainterPath stem;
  stem.moveTo(50, 66);
  stem.cubicTo(50, 52, 47, 42, 50, 28);
  p.drawPath(stem);

  QPainterPath leftLeaf;
  leftLeaf.moveTo(49, 50);
  leftLeaf.cubicTo(36, 54, 16, 48, 13, 28);
  // The second curve returns to the start, so each leaf is a closed shape that fillPath can fill.
  leftLeaf.cubicTo(32, 22, 46, 34, 49, 50);
  fillPath(p, leftLeaf, kGreenLight);
  strokeLine(p, QPointF(47, 48), QPointF(22, 32), 1.6, withAlpha(kWhite, 200));

  QPainterPath rightLeaf;
  rightLeaf.moveTo(51, 34);
  rightLeaf.cubicTo(52, 16, 70, 6, 90, 10);
  rightLeaf.cubicTo(88, 32, 70, 40, 51, 34);
  fillPath(p, rightLeaf, kGreen);
  strokeLine(p, QPointF(53, 32), QPointF(82, 15), 1.6, withAlpha(kWhite, 200));

  // Pot with its rim.
  QPainterPath pot;
  pot.moveTo(31, 68);
  pot.lineTo(69, 68);
  pot.lineTo(64, 91);
  pot.quadTo(63.5, 93, 61, 93);
  pot.lineTo(39, 93);
  pot.quadTo(36.5, 93, 36, 91);
  pot.closeSubpath();
  fillPath(p, pot, kGreenDark);
  // The rim is wider than the pot's top (27 to 73 against 31 to 69), so it overhangs on both
  // sides.
  fillRounded(p, QRectF(27, 62, 46, 10), 4, kGreenDeep);
  fillRounded(p, QRectF(30, 63.5, 40, 2.5), 1.2, withAlpha(kWhite, 70));
  // A recycling band on the pot.
  strokeLine(p, QPointF(38, 80), QPointF(62, 80), 2.6, withAlpha(kGreenPale, 200));
}

void drawAccessories(QPainter& p) {
  floorShadow(p, QPointF(50, 92), 34);
  // Wrench, leaning right.
  p.save();
  // Moving the origin to the picture's centre before rotating turns the tool about (50, 50). The
  // coordinates below are relative to that centre.
  p.translate(50, 50);
  p.rotate(45);
  QPainterPath wrench;
  wrench.addRoundedRect(QRectF(-5, -22, 10, 58), 5, 5);
  QPainterPath jaw;
  jaw.addEllipse(QPointF(0, -28), 13, 13);
  wrench = wrench.united(jaw);
  QPainterPath mouth;
  // The mouth starts at y -46, above the jaw circle's top at -41, so subtracting it opens the jaw
  // through its upper edge.
  mouth.addRoundedRect(QRectF(-5, -46, 10, 20), 2, 2);
  wrench = wrench.subtracted(mouth);
  fillPath(p, wrench, kMetal);
  fillRounded(p, QRectF(-2, -10, 4, 40), 2, kMetalDark);
  p.restore();

  // Hammer, leaning left over the wrench.
  p.save();
  p.translate(50, 50);
  p.rotate(-45);
  fillRounded(p, QRectF(-5, -20, 10, 58), 4, kGreen);
  fillRounded(p, QRectF(-5, 22, 10, 16), 4, kGreenDark);
  strokeLine(p, QPointF(-1.5, -14), QPointF(-1.5, 18), 2, withAlpha(kWhite, 110));
  QPainterPath head;
  head.addRoundedRect(QRectF(-20, -35, 30, 15), 3.5, 3.5);
  QPainterPath claw;
  claw.moveTo(8, -35);
  claw.quadTo(22, -34, 27, -19);
  claw.lineTo(21, -18);
  claw.quadTo(17, -25, 8, -24);
  claw.closeSubpath();
  fillPath(p, head.united(claw), kSlate);
  // The striking face covers the head's left end and stands 2 units proud of it above and below.
  fillRounded(p, QRectF(-24, -37, 9, 19), 3, kSlateLight);
  fillRounded(p, QRectF(-8, -34, 18, 3), 1.5, withAlpha(kWhite, 60));
  p.restore();

  // Two screws at the foot of the tools.
  for (QPointF at : {QPointF(22, 80), QPointF(78, 80)}) {
    // The pen is cleared on every pass because strokeLine left a pen set at the end of the
    // previous screw.
    p.setPen(Qt::NoPen);
    p.setBrush(kAmber);
    p.drawEllipse(at, 5.5, 5.5);
    strokeLine(p, at + QPointF(-3, 0), at + QPointF(3, 0), 1.8, kWoodDark);
    strokeLine(p, at + QPointF(0, -3), at + QPointF(0, 3), 1.8, kWoodDark);
  }
}

bool render(const QString& path, const std::function<void(QPainter&)>& draw) {
  // Starts fully transparent, so pictures that paint no ground keep a see-through background in
  // the PNG.
  QImage image(kPixels, kPixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The painter lives in its own block so it is destroyed, and its painting finished, before the
    // image is saved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(kPixels / 100.0, kPixels / 100.0);
    draw(painter);
  }
  // Creates the parent folders (for example assets/images). If that fails, the failure shows up as
  // the save error below.
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
  }
  std::printf("wrote %s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <assets directory>\n", argv[0]);
    return 2;
  }
  // argv[1] is the assets folder. Each relative name in pictures is joined to it with '/'.
  const QString root = QString::fromLocal8Bit(argv[1]);
  const std::pair<const char*, void (*)(QPainter&)> pictures[] = {
      {"branding/quillbase_mark.png", drawBrandMark},
      {"branding/quillbase_splash_mark.png", drawSplashMark},
      {"images/window-materials.png", drawWindow},
      {"images/showcase-materials.png", drawShowcase},
      {"images/door-materials.png", drawDoor},
      {"images/eco-materials.png", drawEco},
      {"images/accessories.png", drawAccessories},
  };
  bool ok = true;
  for (const auto& [name, draw] : pictures) {
    // render comes before && ok, so every picture is still drawn after an earlier failure. main
    // then returns 1 if any write failed.
    ok = render(root + '/' + QLatin1String(name), draw) && ok;
  }
  return ok ? 0 : 1;
}
