#pragma once
// The suite's global look: numbered styles applied as Qt palettes, and the help
// context that every form and control can carry.
#include <QColor>
#include <QPalette>

#include <functional>

class QWidget;

// The style number every styled form follows. The shell keeps it in step with
// the suite's shared settings; kv::setStyleSource installs the function that
// reads them.
extern int Global_TMSStyle;

namespace kv {

// The style numbers. Any other number is shown as StyleLight.
enum StyleNumber : int {
    StyleLight = 0,
    StyleBlue = 1,
    StyleDark = 2,
    StyleSilver = 3,
};
constexpr int kStyleCount = 4;

// The number actually used for a requested style: itself when known, else StyleLight.
int effectiveStyle(int style);

// The three base colours of a style: the window background and the light and
// dark ends of the gradients drawn on bars.
struct StyleColours {
    QColor background;
    QColor gradientLight;
    QColor gradientDark;
};
StyleColours styleColours(int style);

// The full palette of a style.
QPalette paletteForStyle(int style);

// Gives a widget (and so every child that does not set its own) the palette of a style.
void applyStyle(QWidget* widget, int style);

// Where styled forms read the suite's current style at activation. Without a
// source they follow Global_TMSStyle as it stands. An empty function removes it.
void setStyleSource(std::function<int()> source);

// Sets Global_TMSStyle from the installed source (when there is one) and returns it.
int refreshGlobalStyle();

// Help contexts. A context is kept as the widget's dynamic property "helpContext";
// 0 means none.
void setHelpContext(QWidget* widget, int context);
int helpContext(const QWidget* widget);

// The help context for a control: starting with the control and going up through
// its parents while the context found so far is at most 1000, each control's own
// context is taken; the last one taken is the answer (the first above 1000, or the
// topmost parent's). 0 for no control.
int helpContextWalk(const QWidget* control);

} // namespace kv

// Base colours of the global style, as the shell's windows and menus ask for them.
QColor GetABaseTMSBackgroundColour();
QColor GetABaseTMSGradientBackgroundLightColour();
QColor GetABaseTMSGradientBackgroundDarkColour();
