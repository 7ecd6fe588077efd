# Libraries of the application module and the host program (Debian packages, see scripts/bootstrap):
# Qt 6 Widgets with SVG, QCoro for coroutines over Qt, QtKeychain for the platform's credential
# storage; for the dictionary entry view Qt WebEngine with its web channel, Qt's speech and libmpv.
# Found once here so that app/ and host/ see the same imported targets.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg Network DBus Concurrent TextToSpeech
             WebEngineCore WebEngineWidgets WebChannel)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(Qt6Keychain REQUIRED)
pkg_check_modules(MPV REQUIRED IMPORTED_TARGET mpv)
