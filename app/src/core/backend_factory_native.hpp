// Opens the application's backend: loads and initialises the backend library once per process
// (a failed initialisation is forgotten, so a later call tries again), then opens the facade on
// korvale.db in the application-data folder.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>

namespace korvale::app {

class KorvaleBackend;

QCoro::Task<std::shared_ptr<KorvaleBackend>> createPlatformBackend(
    QString applicationSupportFolder);

}  // namespace korvale::app
