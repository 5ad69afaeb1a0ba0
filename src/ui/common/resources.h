#pragma once

#include <QString>

namespace qb {

// Registers the compiled-in pictures and the icon font with Qt's resource system. The
// library is static, so nothing else would pull their initialisers in; safe to call often.
void initUiResources();

// The resource path of an asset named as in the screens ("assets/images/accessories.png").
QString assetResource(const QString& assetPath);

}  // namespace qb
