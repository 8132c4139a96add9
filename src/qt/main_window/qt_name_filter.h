// Save dialog filters: the program writes them as "description|patterns".
#pragma once

#include <QString>

namespace tavlora {

// "Jpeg images (*.jpg; *.jpeg)|*.jpg; *.jpeg" becomes Qt's
// "Jpeg images (*.jpg *.jpeg)"; several "|"-separated pairs become several
// filters separated by ";;".
QString QtNameFilter(const QString& filter);

}  // namespace tavlora
