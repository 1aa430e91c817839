/*
 * Builds two fixed colour schemes and, when a theme name matches one, installs it for the whole
 * application. Each scheme is a short list of colours that MakePalette spreads over Qt's larger
 * set of palette roles, so both fill the same roles. ApplyTheme settles on a palette before it
 * touches the application; a name it doesn't know therefore changes nothing.
 */
#include "app/Theme.h"

#include <QApplication>
#include <QStyleFactory>
#include <QToolTip>

namespace pelidor::app {

namespace {

// The colours a scheme has to give. The schemes fill it with designated initialisers, which must
// follow the order of these fields; a field left out would become an invalid QColor.
struct Roles {
    QColor window, windowText, base, alternateBase, text, button, buttonText, highlight,
        highlightedText, link, disabledText, light, mid, dark, shadow;
};

QPalette MakePalette(const Roles& r) {
    QPalette p;
    p.setColor(QPalette::Window, r.window);
    p.setColor(QPalette::WindowText, r.windowText);
    p.setColor(QPalette::Base, r.base);
    p.setColor(QPalette::AlternateBase, r.alternateBase);
    p.setColor(QPalette::ToolTipBase, r.base);
    p.setColor(QPalette::ToolTipText, r.text);
    p.setColor(QPalette::PlaceholderText, r.disabledText);
    p.setColor(QPalette::Text, r.text);
    p.setColor(QPalette::Button, r.button);
    p.setColor(QPalette::ButtonText, r.buttonText);
    p.setColor(QPalette::BrightText, r.highlightedText);
    p.setColor(QPalette::Highlight, r.highlight);
    p.setColor(QPalette::HighlightedText, r.highlightedText);
    p.setColor(QPalette::Link, r.link);
    p.setColor(QPalette::LinkVisited, r.link);
    p.setColor(QPalette::Light, r.light);
    // Derived, not given by the scheme: lighter(120) raises the brightness by a fifth, so the dark
    // scheme's mid of 0x6e (110) gives 132.
    p.setColor(QPalette::Midlight, r.mid.lighter(120));
    p.setColor(QPalette::Mid, r.mid);
    p.setColor(QPalette::Dark, r.dark);
    p.setColor(QPalette::Shadow, r.shadow);
    // Has to follow the calls above: setColor without a group writes every group, the disabled one
    // included, and would overwrite these greyed texts.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, r.disabledText);
    return p;
}

}  // namespace

QPalette DarkPalette() {
    return MakePalette({.window = QColor(0x2b, 0x2b, 0x2b),
                        .windowText = QColor(0xee, 0xee, 0xee),
                        .base = QColor(0x1e, 0x1e, 0x1e),
                        .alternateBase = QColor(0x33, 0x33, 0x33),
                        .text = QColor(0xee, 0xee, 0xee),
                        .button = QColor(0x35, 0x35, 0x35),
                        .buttonText = QColor(0xff, 0xff, 0xff),
                        .highlight = QColor(0x2a, 0x62, 0xc9),
                        .highlightedText = QColor(0xff, 0xff, 0xff),
                        .link = QColor(0x8a, 0xb4, 0xf8),
                        .disabledText = QColor(0x9a, 0x9a, 0x9a),
                        // The edges of frames, buttons and radio buttons: light enough to
                        // stand out of the window by 3:1 or more.
                        .light = QColor(0xb4, 0xb4, 0xb4),
                        .mid = QColor(0x6e, 0x6e, 0x6e),
                        .dark = QColor(0x8c, 0x8c, 0x8c),
                        .shadow = QColor(0x00, 0x00, 0x00)});
}

// Light, dark and shadow are all white here, because a black edge would vanish on the black
// window. The highlight is bright, so its text is black, the reverse of the dark scheme.
QPalette HighContrastPalette() {
    return MakePalette({.window = Qt::black,
                        .windowText = Qt::white,
                        .base = Qt::black,
                        .alternateBase = QColor(0x20, 0x20, 0x20),
                        .text = Qt::white,
                        .button = Qt::black,
                        .buttonText = Qt::white,
                        .highlight = QColor(0x00, 0xff, 0xff),
                        .highlightedText = Qt::black,
                        .link = Qt::yellow,
                        .disabledText = QColor(0x3f, 0xf2, 0x3f),
                        .light = Qt::white,
                        .mid = QColor(0xc0, 0xc0, 0xc0),
                        .dark = Qt::white,
                        .shadow = Qt::white});
}

// The comparison is exact and case-sensitive: "Dark" returns false.
bool ApplyTheme(QApplication& app, const QString& theme) {
    QPalette palette;
    if (theme == QLatin1String("dark"))
        palette = DarkPalette();
    else if (theme == QLatin1String("high-contrast"))
        palette = HighContrastPalette();
    else
        return false;
    // The classic style draws every edge from the palette's roles; Fusion derives its
    // outlines from the window colour and loses them on a black or near-black window.
    if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows")))
        app.setStyle(classic);
    // Set after the style, since a change of style can bring its own colours with it. Without the
    // "Windows" style the palette still applies, over the current style.
    app.setPalette(palette);
    // Tooltips keep a palette of their own, so they are given it separately.
    QToolTip::setPalette(palette);
    return true;
}

}  // namespace pelidor::app
