/*
 * Turns a style number into colours and Qt palettes and keeps the suite-wide style number in
 * Global_TMSStyle. Every lookup passes through effectiveStyle into a fixed table of four styles,
 * so any unknown number draws as StyleLight. A function installed with setStyleSource is the only
 * shared state besides Global_TMSStyle, and refreshGlobalStyle copies its answer into the global.
 * The three GetABaseTMS functions read the global as it stands and do not call the source, so
 * callers wanting fresh colours call refreshGlobalStyle first. Help contexts travel as a dynamic
 * widget property that helpContextWalk reads up the parent chain.
 */
#include "kv_styles.h"

#include <QVariant>
#include <QWidget>

int Global_TMSStyle = kv::StyleLight;

namespace kv {

namespace {

// The stored source lives in a function-local static, so it is built on first use whatever order
// the statics of other files are initialised in.
std::function<int()>& styleSource()
{
    static std::function<int()> source;
    return source;
}

struct StyleTable {
    StyleColours colours;
    QColor base; // text entry background
    QColor text;
    QColor button;
    QColor highlight;
    QColor highlightedText;
    QColor disabledText;
};

// effectiveStyle keeps the index inside the table: style 7 or -1 both read entry 0, StyleLight.
const StyleTable& styleTable(int style)
{
    // Entries follow the StyleNumber order, so an entry's position must match its enum value when
    // styles are added or moved.
    static const StyleTable table[kStyleCount] = {
        // StyleLight
        { { QColor(240, 240, 240), QColor(252, 252, 252), QColor(218, 218, 218) }, QColor(255, 255, 255),
            QColor(0, 0, 0), QColor(232, 232, 232), QColor(0, 120, 215), QColor(255, 255, 255),
            QColor(120, 120, 120) },
        // StyleBlue
        { { QColor(213, 228, 242), QColor(236, 244, 252), QColor(166, 196, 228) }, QColor(255, 255, 255),
            QColor(21, 33, 66), QColor(196, 217, 240), QColor(52, 104, 176), QColor(255, 255, 255),
            QColor(112, 128, 150) },
        // StyleDark
        { { QColor(45, 45, 48), QColor(72, 72, 76), QColor(28, 28, 30) }, QColor(30, 30, 30),
            QColor(230, 230, 230), QColor(62, 62, 66), QColor(0, 122, 204), QColor(255, 255, 255),
            QColor(128, 128, 128) },
        // StyleSilver
        { { QColor(225, 228, 232), QColor(244, 245, 247), QColor(192, 197, 204) }, QColor(255, 255, 255),
            QColor(24, 24, 24), QColor(210, 214, 220), QColor(96, 110, 130), QColor(255, 255, 255),
            QColor(128, 128, 128) },
    };
    return table[effectiveStyle(style)];
}

} // namespace

int effectiveStyle(int style)
{
    return style >= 0 && style < kStyleCount ? style : StyleLight;
}

StyleColours styleColours(int style)
{
    return styleTable(style).colours;
}

QPalette paletteForStyle(int style)
{
    const StyleTable& s = styleTable(style);
    QPalette p;
    p.setColor(QPalette::Window, s.colours.background);
    p.setColor(QPalette::WindowText, s.text);
    p.setColor(QPalette::Base, s.base);
    p.setColor(QPalette::AlternateBase, s.colours.gradientLight);
    p.setColor(QPalette::Text, s.text);
    p.setColor(QPalette::Button, s.button);
    p.setColor(QPalette::ButtonText, s.text);
    p.setColor(QPalette::ToolTipBase, s.colours.gradientLight);
    p.setColor(QPalette::ToolTipText, s.text);
    p.setColor(QPalette::PlaceholderText, s.disabledText);
    p.setColor(QPalette::Highlight, s.highlight);
    p.setColor(QPalette::HighlightedText, s.highlightedText);
    p.setColor(QPalette::Light, s.colours.gradientLight);
    p.setColor(QPalette::Midlight, s.colours.gradientLight);
    p.setColor(QPalette::Mid, s.colours.gradientDark);
    p.setColor(QPalette::Dark, s.colours.gradientDark);
    p.setColor(QPalette::Link, s.highlight);
    // Disabled text is set after the all-group colours above; in the other order those calls would
    // overwrite the greyed Disabled entries.
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, s.disabledText);
    return p;
}

void applyStyle(QWidget* widget, int style)
{
    if (!widget)
        return;
    widget->setPalette(paletteForStyle(style));
    // Without auto-fill the widget does not paint its Window colour, and the style's background
    // would not show behind a child widget.
    widget->setAutoFillBackground(true);
}

void setStyleSource(std::function<int()> source)
{
    styleSource() = std::move(source);
}

int refreshGlobalStyle()
{
    // With no source installed, the global is returned unchanged.
    if (styleSource())
        Global_TMSStyle = styleSource()();
    return Global_TMSStyle;
}

void setHelpContext(QWidget* widget, int context)
{
    if (widget)
        widget->setProperty("helpContext", context);
}

int helpContext(const QWidget* widget)
{
    // A widget that never had the property gives an invalid QVariant, which converts to 0, meaning
    // no context.
    return widget ? widget->property("helpContext").toInt() : 0;
}

int helpContextWalk(const QWidget* control)
{
    int context = 0;
    // Each pass overwrites context with the current widget's own value, and the test runs before
    // the next parent is taken. Control 0, parent 4200, grandparent 10 gives 4200, because the
    // walk stops once 4200 is above 1000. Control 500 with a topmost parent of 0 gives 0.
    for (const QWidget* w = control; w && context <= 1000; w = w->parentWidget())
        context = helpContext(w);
    return context;
}

} // namespace kv

QColor GetABaseTMSBackgroundColour()
{
    // Reads Global_TMSStyle directly; an unknown number still maps to StyleLight's colours.
    return kv::styleColours(Global_TMSStyle).background;
}

QColor GetABaseTMSGradientBackgroundLightColour()
{
    return kv::styleColours(Global_TMSStyle).gradientLight;
}

QColor GetABaseTMSGradientBackgroundDarkColour()
{
    return kv::styleColours(Global_TMSStyle).gradientDark;
}
