#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QAbstractButton;
class QApplication;
class QToolButton;

namespace qb {

// The light colour scheme every local window uses, derived from one seed colour the way
// Material 3 does it: tonal palettes at the seed's hue, roles picked by tone.
struct ThemeColors {
  QColor seed;
  QColor primary;
  QColor onPrimary;
  QColor primaryContainer;
  QColor onPrimaryContainer;
  QColor secondaryContainer;
  QColor onSecondaryContainer;
  QColor surface;  // cards, dialogs, bars
  QColor onSurface;
  QColor onSurfaceVariant;  // secondary text
  QColor outline;           // text-field borders
  QColor outlineVariant;    // dividers
  QColor pageBackground;
  QColor error;
  QColor errorContainer;
  QColor inverseSurface;  // notices
  QColor inverseOnSurface;
  QColor inversePrimary;
  QColor scrim;  // behind modal dialogs
};

enum class ButtonVariant { Filled, Tonal, Outlined, Text };

// What an icon button sits on: its hover and press shades follow.
enum class IconButtonSurface { Light, Dark };

class Theme {
 public:
  static constexpr QRgb kSeed = 0x19B47A;
  static constexpr QRgb kPageBackground = 0xF5F7FB;

  // Type sizes in pixels.
  static constexpr int kBodySize = 14;
  static constexpr int kTitleLargeSize = 22;

  static const ThemeColors& colors();
  static ThemeColors generate(const QColor& seed, const QColor& pageBackground);
  // A colour of the seed's hue at a perceptual lightness `tone` (0 black to 100 white).
  static QColor tone(const QColor& seed, double chroma, double tone);

  // Arial, or its metric twin Liberation Sans where Arial is not installed.
  static QFont font(int pixelSize = kBodySize, QFont::Weight weight = QFont::Normal);
  static QPalette palette();
  static QString styleSheet();

  // Fusion style, palette, font, style sheet, the English (United States) locale, and the
  // shared keyboard behaviour with its focus ring (Keyboard, FocusRing).
  static void apply(QApplication& app);

  // Picks one of the button looks of the style sheet.
  static void setButtonVariant(QAbstractButton* button, ButtonVariant variant);

  // A round icon-only button (set its fixed size first): transparent, a soft round shade on
  // hover and press, and a round focus ring.
  static void setIconButton(QToolButton* button,
                            IconButtonSurface surface = IconButtonSurface::Light);
};

}  // namespace qb
