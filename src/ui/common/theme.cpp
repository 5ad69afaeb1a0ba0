/*
 * Builds the application's look from one seed colour. generate keeps the seed's hue and walks it
 * through CIE L*C*h lightness tones to derive every role colour, and colors() computes that set
 * once and keeps it. palette, styleSheet and the per-button helpers read the kept set. apply
 * installs the style, locale, palette, font and sheet on the application in that order, then the
 * keyboard and focus-ring handling.
 */
#include "ui/common/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/common/focus_ring.h"
#include "ui/common/keyboard.h"

namespace qb {
namespace {

// CIE L*a*b* (D65) conversions, enough to walk a hue's tones.
double linear(double channel) {
  // The sRGB transfer function takes a gamma-encoded channel in 0–1 to linear light; gamma below
  // is its inverse.
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double gamma(double channel) {
  return channel <= 0.0031308 ? 12.92 * channel : 1.055 * std::pow(channel, 1 / 2.4) - 0.055;
}

constexpr double kWhiteX = 0.95047;
constexpr double kWhiteZ = 1.08883;

// Lab companding: a cube root above the standard CIE threshold and a linear segment below it,
// which keeps very dark values continuous.
double labF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }

double labFInverse(double f) {
  const double cube = f * f * f;
  return cube > 216.0 / 24389 ? cube : (116 * f - 16) * 27 / 24389;
}

struct Lch {
  double l;
  double c;
  double h;  // radians
};

Lch toLch(const QColor& color) {
  const double r = linear(color.redF()), g = linear(color.greenF()), b = linear(color.blueF());
  // Linear sRGB to XYZ, with X and Z divided by the D65 white so that white maps to 1, 1, 1; the
  // white's Y is already 1.
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / kWhiteX;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / kWhiteZ;
  const double fx = labF(x), fy = labF(y), fz = labF(z);
  const double l = 116 * fy - 16, a = 500 * (fx - fy), bb = 200 * (fy - fz);
  // Chroma is the length of (a, b) and the hue its angle, which is all fromLch needs to go back.
  return {l, std::hypot(a, bb), std::atan2(bb, a)};
}

// The sRGB colour of an L*C*h triple, or nothing when it lies outside the gamut.
std::optional<QColor> fromLch(const Lch& lch) {
  const double fy = (lch.l + 16) / 116;
  const double fx = fy + lch.c * std::cos(lch.h) / 500;
  const double fz = fy - lch.c * std::sin(lch.h) / 200;
  const double x = labFInverse(fx) * kWhiteX, y = labFInverse(fy), z = labFInverse(fz) * kWhiteZ;
  const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
  const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
  const double b = 0.0557 * x - 0.2040 * y + 1.0570 * z;
  // The slack lets round-off at the gamut edge pass; channels are clamped to 0–1 before gamma
  // encoding.
  constexpr double kSlack = 1e-4;
  for (double channel : {r, g, b}) {
    if (channel < -kSlack || channel > 1 + kSlack) return std::nullopt;
  }
  auto channel = [](double v) { return std::clamp(gamma(std::clamp(v, 0.0, 1.0)), 0.0, 1.0); };
  return QColor::fromRgbF(float(channel(r)), float(channel(g)), float(channel(b)));
}

}  // namespace

QColor Theme::tone(const QColor& seed, double chroma, double tone) {
  const double hue = toLch(seed).h;
  // Keep the hue and lightness; give up chroma until the colour can be shown.
  for (double c = chroma; c > 0; c -= 0.5) {
    if (auto color = fromLch({tone, c, hue})) return *color;
  }
  // Grey at the requested lightness, or Qt's gray if even that falls outside the gamut.
  return fromLch({tone, 0, hue}).value_or(QColor(Qt::gray));
}

ThemeColors Theme::generate(const QColor& seed, const QColor& pageBackground) {
  const double seedChroma = toLch(seed).c;
  // Primary chroma is at least 48, so a dull seed still gives a saturated primary; the other
  // families use fixed low chroma (16, 8, 4) for containers, outlines and text.
  const double primaryChroma = std::max(seedChroma, 48.0);
  auto primary = [&](double t) { return tone(seed, primaryChroma, t); };
  auto secondary = [&](double t) { return tone(seed, 16, t); };
  auto neutral = [&](double t) { return tone(seed, 4, t); };
  auto neutralVariant = [&](double t) { return tone(seed, 8, t); };
  // The numbers passed to the family lambdas are L* lightness, from 0 (black) to 100 (white): 40
  // for primary, 90 for containers, 10 for the text on them. Surface, onPrimary, error and scrim
  // are fixed and do not follow the seed.
  return ThemeColors{
      .seed = seed,
      .primary = primary(40),
      .onPrimary = QColor(Qt::white),
      .primaryContainer = primary(90),
      .onPrimaryContainer = primary(10),
      .secondaryContainer = secondary(90),
      .onSecondaryContainer = secondary(10),
      .surface = QColor(Qt::white),
      .onSurface = neutral(10),
      .onSurfaceVariant = neutralVariant(30),
      .outline = neutralVariant(50),
      .outlineVariant = neutralVariant(80),
      .pageBackground = pageBackground,
      .error = QColor(0xBA, 0x1A, 0x1A),
      .errorContainer = QColor(0xFF, 0xDA, 0xD6),
      .inverseSurface = neutral(20),
      .inverseOnSurface = neutral(95),
      .inversePrimary = primary(80),
      .scrim = QColor(0, 0, 0, 138),
  };
}

const ThemeColors& Theme::colors() {
  // A function-local static: generated on the first call, once, and returned by reference to every
  // later caller.
  static const ThemeColors colors =
      generate(QColor::fromRgb(kSeed), QColor::fromRgb(kPageBackground));
  return colors;
}

QFont Theme::font(int pixelSize, QFont::Weight weight) {
  QFont font;
  // Arial first, and Liberation Sans where Arial is not installed.
  font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
  // Sizes are in pixels, matching the px values of the style sheet.
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QPalette Theme::palette() {
  const ThemeColors& c = colors();
  QPalette palette;
  palette.setColor(QPalette::Window, c.pageBackground);
  palette.setColor(QPalette::WindowText, c.onSurface);
  palette.setColor(QPalette::Base, c.surface);
  palette.setColor(QPalette::AlternateBase, c.pageBackground);
  palette.setColor(QPalette::Text, c.onSurface);
  palette.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
  palette.setColor(QPalette::Button, c.surface);
  palette.setColor(QPalette::ButtonText, c.primary);
  palette.setColor(QPalette::Highlight, c.primary);
  palette.setColor(QPalette::HighlightedText, c.onPrimary);
  palette.setColor(QPalette::Link, c.primary);
  palette.setColor(QPalette::ToolTipBase, c.inverseSurface);
  palette.setColor(QPalette::ToolTipText, c.inverseOnSurface);
  palette.setColor(QPalette::Mid, c.outlineVariant);
  palette.setColor(QPalette::Dark, c.outline);
  // Disabled text in all three text roles is onSurface at 38 % opacity, the same as @disabledText
  // in the style sheet.
  QColor disabledText = c.onSurface;
  disabledText.setAlphaF(0.38f);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, disabledText);
  }
  return palette;
}

QString Theme::styleSheet() {
  const ThemeColors& c = colors();
  auto hex = [](const QColor& color) { return color.name(QColor::HexRgb); };
  auto rgba = [](const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha);
  };
  QString sheet = QStringLiteral(R"(
QPushButton {
  min-height: 40px; padding: 0 20px; border-radius: 20px; font-weight: bold;
  color: @primary; background: transparent; border: 1px solid @outline;
}
QPushButton:hover { background: @hover; }
QPushButton, QToolButton, QCheckBox, QRadioButton { outline: none; }
QPushButton:pressed { background: @pressed; }
QPushButton:disabled { color: @disabledText; border-color: @disabledFill; }
QPushButton[variant="filled"] { color: @onPrimary; background: @primary; border: none; }
QPushButton[variant="filled"]:hover { background: @primaryHover; }
QPushButton[variant="filled"]:disabled { color: @disabledText; background: @disabledFill; }
QPushButton[variant="tonal"] {
  color: @onSecondaryContainer; background: @secondaryContainer; border: none;
}
QPushButton[variant="tonal"]:disabled { color: @disabledText; background: @disabledFill; }
QPushButton[variant="text"] { border: none; padding: 0 12px; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit {
  background: @surface; color: @onSurface; border: 1px solid @outline; border-radius: 4px;
  selection-background-color: @primaryContainer; selection-color: @onPrimaryContainer;
}
QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit { min-height: 42px; padding: 0 12px; }
QLineEdit:disabled, QComboBox:disabled { color: @disabledText; border-color: @disabledFill; }
QProgressBar {
  max-height: 4px; min-height: 4px; border: none; border-radius: 2px;
  background: @primaryContainer; text-align: center; color: transparent;
}
QProgressBar::chunk { background: @primary; border-radius: 2px; }
QToolTip {
  color: @inverseOnSurface; background: @inverseSurface; border: none; padding: 4px 8px;
}
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { width: 10px; background: transparent; margin: 2px; }
QScrollBar:horizontal { height: 10px; background: transparent; margin: 2px; }
QScrollBar::handle { background: @scrollHandle; border-radius: 3px; }
QScrollBar::handle:vertical { min-height: 32px; }
QScrollBar::handle:horizontal { min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
)");
  // The order matters: a name that is a prefix of another comes after it. If "@primary" were
  // replaced first, "@primaryContainer" would turn into the primary hex followed by "Container".
  const std::pair<const char*, QString> values[] = {
      {"@onSecondaryContainer", hex(c.onSecondaryContainer)},
      {"@secondaryContainer", hex(c.secondaryContainer)},
      {"@onPrimaryContainer", hex(c.onPrimaryContainer)},
      {"@primaryContainer", hex(c.primaryContainer)},
      {"@primaryHover", hex(c.primary.lighter(112))},
      {"@inverseOnSurface", hex(c.inverseOnSurface)},
      {"@inverseSurface", hex(c.inverseSurface)},
      {"@onPrimary", hex(c.onPrimary)},
      {"@primary", hex(c.primary)},
      {"@onSurface", hex(c.onSurface)},
      {"@surface", hex(c.surface)},
      {"@outline", hex(c.outline)},
      {"@hover", rgba(c.primary, 0.08)},
      {"@pressed", rgba(c.primary, 0.12)},
      {"@disabledText", rgba(c.onSurface, 0.38)},
      {"@disabledFill", rgba(c.onSurface, 0.12)},
      {"@scrollHandle", rgba(c.onSurfaceVariant, 0.35)},
  };
  // The replacement is case-sensitive, and every occurrence of each name is replaced.
  for (const auto& [name, value] : values) sheet.replace(QLatin1String(name), value);
  return sheet;
}

void Theme::apply(QApplication& app) {
  // Fusion is used only when the style factory can create it; otherwise the platform style stays.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  // Numbers and dates are formatted in US English, whatever the system locale is.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // The palette is set after setStyle, because switching styles puts the application palette back
  // to its defaults.
  app.setPalette(palette());
  app.setFont(font());
  app.setStyleSheet(styleSheet());
  Keyboard::install();
  FocusRing::install();
}

void Theme::setButtonVariant(QAbstractButton* button, ButtonVariant variant) {
  static constexpr const char* kNames[] = {"filled", "tonal", "outlined", "text"};
  // kNames is indexed by the enum's value, so ButtonVariant must list Filled, Tonal, Outlined and
  // Text in that order. The sheet has no "outlined" selector, so that variant takes the plain
  // QPushButton rule.
  button->setProperty("variant", QLatin1String(kNames[static_cast<int>(variant)]));
  // Style sheet property selectors are not evaluated again when a dynamic property changes;
  // unpolish and polish make the style apply the new variant.
  button->style()->unpolish(button);
  button->style()->polish(button);
}

void Theme::setIconButton(QToolButton* button, IconButtonSurface surface) {
  // The radius comes from the button's current size, so its size must be set first. A 40 x 40
  // button becomes fully round with a 20 px radius, and the same value is stored in "focusRadius".
  const int radius = std::min(button->width(), button->height()) / 2;
  const bool dark = surface == IconButtonSurface::Dark;
  // Dark surfaces get white overlays for hover and press, and light ones get black overlays.
  const QString hover =
      dark ? QStringLiteral("rgba(255, 255, 255, 0.12)") : QStringLiteral("rgba(0, 0, 0, 0.06)");
  const QString pressed =
      dark ? QStringLiteral("rgba(255, 255, 255, 0.20)") : QStringLiteral("rgba(0, 0, 0, 0.10)");
  button->setAutoRaise(true);
  button->setProperty("focusRadius", radius);
  button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px; "
                                       "background: transparent; padding: 0; }"
                                       "QToolButton:hover { background: %2; }"
                                       "QToolButton:pressed { background: %3; }")
                            .arg(radius)
                            .arg(hover, pressed));
}

}  // namespace qb
