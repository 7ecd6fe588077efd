#include "shell/destination_placeholder_page.hpp"

#include <QVBoxLayout>

#include "shared/material_icon.hpp"
#include "shared/surface_card.hpp"
#include "shell/app_navigation.hpp"
#include "theme/themed_label.hpp"

namespace korvale::app {
namespace {

const char* const kNotes[] = {
    "导入 MDict 词典后即可在这里查词、看联想和全文检索。",
    "本地音视频、播客与字幕跟读将在这里展开。",
    "复习计划、学习统计与单词本将在这里展开。",
    "账号、同步、快捷键与隐私设置将在这里展开。",
};

}  // namespace

DestinationPlaceholderPage::DestinationPlaceholderPage(int index, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("app-destination-placeholder-%1").arg(index));
  const DestinationEntry& entry = appDestinations()[index];
  auto* card = new KorvaleSurfaceCard;
  card->setPadding(QMargins(32, 32, 32, 28));
  card->setMaximumWidth(520);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  QVBoxLayout* column = card->content();
  column->setSpacing(0);
  auto* icon = new MaterialIcon(entry.selectedIcon, 44);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addSpacing(16);
  auto* title = new ThemedLabel(entry.label, TextRole::headlineSmall);
  title->setWeight(600);
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  column->addSpacing(8);
  auto* note = new ThemedLabel(QString::fromUtf8(kNotes[index]), TextRole::bodyMedium);
  note->setAlignment(Qt::AlignHCenter);
  note->setWordWrap(true);
  note->setColourRule([](const KorvaleTheme& t) { return t.scheme().onSurfaceVariant; });
  column->addWidget(note);
  if (index == int(AppDestination::dictionary)) {
    column->addSpacing(14);
    _requestLabel = new ThemedLabel(QString(), TextRole::titleSmall);
    _requestLabel->setObjectName(QStringLiteral("dictionary-lookup-request"));
    _requestLabel->setAlignment(Qt::AlignHCenter);
    _requestLabel->setWordWrap(true);
    _requestLabel->setColourRule([](const KorvaleTheme& t) { return t.scheme().primary; });
    _requestLabel->hide();
    column->addWidget(_requestLabel);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->addStretch(2);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(card, 1000);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(3);
}

void DestinationPlaceholderPage::setLookupRequest(
    const std::optional<ExternalLookupRequest>& request) {
  _request = request;
  if (!_requestLabel) return;
  _requestLabel->setVisible(request.has_value());
  if (request) {
    _requestLabel->setText(QStringLiteral("查词请求 #%1：%2").arg(request->id).arg(request->query));
  }
}

}  // namespace korvale::app
