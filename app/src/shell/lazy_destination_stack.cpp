#include "shell/lazy_destination_stack.hpp"

#include <QVBoxLayout>

namespace korvale::app {

LazyDestinationStack::LazyDestinationStack(int count, PageBuilder builder, QWidget* parent)
    : QWidget(parent), _count(count), _builder(std::move(builder)) {
  setObjectName(QStringLiteral("app-destination-stack"));
}

void LazyDestinationStack::update(int selected, const QSet<int>& visited) {
  QList<int> indices = visited.values();
  std::sort(indices.begin(), indices.end());
  for (int index : indices) {
    if (index < 0 || index >= _count || _stages.contains(index)) continue;
    auto* stage = new QWidget(this);
    stage->setObjectName(QStringLiteral("app-destination-stage-%1").arg(index));
    auto* layout = new QVBoxLayout(stage);
    layout->setContentsMargins(0, 0, 0, 0);
    // The destination keeps its identity in a holder of its own; the page inside keeps its name.
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("app-destination-%1").arg(index));
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(_builder(index));
    layout->addWidget(holder);
    stage->setGeometry(rect());
    _stages.insert(index, stage);
  }
  for (auto it = _stages.begin(); it != _stages.end(); ++it) {
    const bool shown = it.key() == selected;
    it.value()->setVisible(shown);
    if (shown) it.value()->raise();
  }
}

QWidget* LazyDestinationStack::page(int index) const {
  QWidget* stage = _stages.value(index);
  QWidget* holder =
      stage ? stage->findChild<QWidget*>(QStringLiteral("app-destination-%1").arg(index),
                                         Qt::FindDirectChildrenOnly)
            : nullptr;
  if (!holder || holder->layout()->count() == 0) return nullptr;
  return holder->layout()->itemAt(0)->widget();
}

void LazyDestinationStack::resizeEvent(QResizeEvent*) {
  for (QWidget* stage : _stages) stage->setGeometry(rect());
}

}  // namespace korvale::app
