# Libraries of the application module and the host program (Debian packages, see scripts/bootstrap):
# Qt 6 Widgets with SVG, QCoro for coroutines over Qt, QtKeychain for the platform's credential
# storage. Found once here so that app/ and host/ see the same imported targets.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg Network DBus)
find_package(QCoro6 REQUIRED COMPONENTS Core)
find_package(Qt6Keychain REQUIRED)
