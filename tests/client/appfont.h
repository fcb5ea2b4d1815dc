#ifndef TESTS_CLIENT_APPFONT_H
#define TESTS_CLIENT_APPFONT_H

// The application font as scanner-app picks it at start (GetAppFont): the
// program embeds its CJK font, which the tests get from the same font file
// packed into a resource file at build time (VEXA_APP_FONT_RCC).

#include "appstartup.h"

#include <QApplication>
#include <QFontDatabase>
#include <QResource>

inline bool ApplyAppFont()
{
    static const bool applied = [] {
        if (!QResource::registerResource(QStringLiteral(VEXA_APP_FONT_RCC)))
            return false;
        QFont font;
        GetAppFont(font);
        QApplication::setFont(font);
        return QFontDatabase::applicationFontFamilies(0).contains(font.family());
    }();
    return applied;
}

#endif
