#include "bridge/host_runtime.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace korvale::app {
namespace {

struct Port {
  ReplyPorts::Receiver receiver;
  ReplyBytes::Release release = nullptr;
  bool direct = false;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<int64_t, Port> ports;
  int64_t next = 1;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// One reply on its way to the UI event loop.
class ReplyEvent final : public QEvent {
 public:
  static QEvent::Type type() {
    static const auto value = QEvent::Type(QEvent::registerEventType());
    return value;
  }
  ReplyEvent(ReplyPorts::Receiver receiver, ReplyBytes bytes)
      : QEvent(type()), receiver(std::move(receiver)), bytes(std::move(bytes)) {}
  ReplyPorts::Receiver receiver;
  ReplyBytes bytes;
};

// Receives the reply events on the thread of the application object.
class ReplyDispatcher final : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() != ReplyEvent::type()) return QObject::event(event);
    auto* reply = static_cast<ReplyEvent*>(event);
    reply->receiver(std::move(reply->bytes));
    return true;
  }
};

QObject* dispatcher() {
  // Made on first use from the UI thread (every call starts there) and kept for the process.
  static QObject* instance = [] {
    auto* object = new ReplyDispatcher;
    if (QCoreApplication* app = QCoreApplication::instance()) object->moveToThread(app->thread());
    return object;
  }();
  return instance;
}

int64_t open(ReplyPorts::Receiver receiver, ReplyBytes::Release release, bool direct) {
  if (!direct) dispatcher();
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const int64_t port = r.next++;
  r.ports.emplace(port, Port{std::move(receiver), release, direct});
  return port;
}

}  // namespace

ReplyBytes::ReplyBytes(ReplyBytes&& other) noexcept
    : _data(std::exchange(other._data, nullptr)),
      _length(std::exchange(other._length, 0)),
      _release(other._release) {}

ReplyBytes& ReplyBytes::operator=(ReplyBytes&& other) noexcept {
  if (this != &other) {
    release();
    _data = std::exchange(other._data, nullptr);
    _length = std::exchange(other._length, 0);
    _release = other._release;
  }
  return *this;
}

ReplyBytes::~ReplyBytes() {
  release();
}

void ReplyBytes::release() {
  if (_data && _release) _release(_data, static_cast<int32_t>(_length));
  _data = nullptr;
  _length = 0;
}

int64_t ReplyPorts::openOnEventLoop(Receiver receiver, ReplyBytes::Release release) {
  return open(std::move(receiver), release, false);
}
int64_t ReplyPorts::openDirect(Receiver receiver, ReplyBytes::Release release) {
  return open(std::move(receiver), release, true);
}

void ReplyPorts::close(int64_t port) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.ports.erase(port);
}

size_t ReplyPorts::openPorts() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.ports.size();
}

bool ReplyPorts::post(int64_t port, const KorvaleMessage* message) {
  Port target;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.ports.find(port);
    if (it == r.ports.end()) return false;  // nobody waits: the library frees the reply
    target = std::move(it->second);
    r.ports.erase(it);  // a port takes one reply
  }
  ReplyBytes bytes(message->data, static_cast<size_t>(message->length), target.release);
  if (target.direct) {
    target.receiver(std::move(bytes));
  } else {
    QCoreApplication::postEvent(dispatcher(),
                                new ReplyEvent(std::move(target.receiver), std::move(bytes)));
  }
  return true;
}

}  // namespace korvale::app
