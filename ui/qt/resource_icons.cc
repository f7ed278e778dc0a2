#include "ui/qt/resource_icons.h"

#include <QSize>
#include <QString>

#include "ui/resource_ids.h"

// The resources live in a static library, so they are registered by name; the
// registration must be made outside any namespace.
static void RegisterIconResources() {
  Q_INIT_RESOURCE(icons);
}

namespace devicesieve {
namespace {

struct IconResource {
  int iconId;
  const char* baseName;
};

constexpr IconResource kIconResources[] = {
    {kProgramIconId, "devicesieve"},
};

constexpr int kIconSizes[] = {16, 24, 32, 48, 256};

}  // namespace

QIcon ResourceIcon(int iconId) {
  [[maybe_unused]] static const bool registered = (RegisterIconResources(), true);
  for (const IconResource& resource : kIconResources) {
    if (resource.iconId != iconId)
      continue;
    QIcon icon;
    for (const int size : kIconSizes) {
      icon.addFile(
          QStringLiteral(":/icons/%1-%2.png").arg(QLatin1String(resource.baseName)).arg(size),
          QSize(size, size));
    }
    return icon;
  }
  return {};
}

}  // namespace devicesieve
