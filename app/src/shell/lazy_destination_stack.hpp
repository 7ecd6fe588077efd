// The destinations' pages laid over one another in index order: only the selected one is visible
// and can take focus; visited ones stay built while hidden; pages never visited are not built.
// Each page sits in a layer named "app-destination-stage-" and the index and is itself named
// "app-destination-" and the index.
#pragma once

#include <QMap>
#include <QSet>
#include <QWidget>
#include <functional>

namespace korvale::app {

class LazyDestinationStack final : public QWidget {
  Q_OBJECT
 public:
  using PageBuilder = std::function<QWidget*(int index)>;
  LazyDestinationStack(int count, PageBuilder builder, QWidget* parent = nullptr);

  // Builds the visited pages not built yet and shows the selected one.
  void update(int selected, const QSet<int>& visited);
  QWidget* page(int index) const;
  QWidget* stage(int index) const { return _stages.value(index); }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  int _count;
  PageBuilder _builder;
  QMap<int, QWidget*> _stages;
};

}  // namespace korvale::app
