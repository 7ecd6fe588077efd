#include "privacy/privacy_documents.hpp"

namespace korvale::app {

const QStringList& privacyPolicyParagraphs() {
  static const QStringList paragraphs = {
      QStringLiteral("更新日期：2026 年 7 月 12 日"),
      QStringLiteral(
          "霁岚英语采用本机优先的数据处理方式。查词记录、词典索引、收藏的单词与固定短语、"
          "复习排程、学习资源、播放进度、字幕、听写内容和口语录音默认保存在你的设备中，"
          "用于提供词典、复习、听力和口语训练功能。"),
      QStringLiteral(
          "当你主动启用坚果云同步时，应用会通过固定的坚果云 WebDAV 服务访问同步目录。"
          "学习事件和资源在上传前于设备端加密，坚果云保存密文对象。账号邮箱、第三方应用密码"
          "和恢复码保存在当前设备，不写入同步数据。恢复码用于在新设备解密学习数据，"
          "请离线妥善保管。"),
      QStringLiteral(
          "移动端将学习工作区配置为不参与系统应用数据备份；未完成网盘同步的数据可能随设备"
          "损坏、应用卸载或系统清理丢失。iOS 的排除备份标记是对系统的处理指引，跨设备恢复"
          "以用户主动配置的加密网盘同步和离线恢复码为准。"),
      QStringLiteral(
          "麦克风权限仅在你开始口语录音时申请；文件访问仅在你选择导入词典、音视频或字幕时"
          "使用；网络访问用于你主动配置的坚果云同步、在线发音兜底以及打开公开的隐私文档。"),
      QStringLiteral(
          "你可以在“隐私与数据”中撤回同意。撤回后应用会停止后续联网操作并返回首次同意页面。"
          "本机学习数据仍由你控制；卸载应用或使用系统存储管理功能可清除本机数据。坚果云中的"
          "加密副本可在同步目录中删除；断开坚果云会清除当前设备保存的账号邮箱和第三方应用"
          "密码。")};
  return paragraphs;
}

const QStringList& userAgreementParagraphs() {
  static const QStringList paragraphs = {
      QStringLiteral("更新日期：2026 年 7 月 12 日"),
      QStringLiteral("霁岚英语用于个人英语学习，提供词典导入与查询、单词和固定短语收藏、间隔复习、"
                     "听力训练、口语录音以及用户自有网盘同步。"),
      QStringLiteral("你应当仅导入、复制和同步自己有权使用的词典、音视频、字幕与其他学习资料，"
                     "并遵守资源提供方的许可条款。应用不会为第三方资源授予版权或传播授权。"),
      QStringLiteral("恢复码由你自行保管。遗失恢复码可能导致新设备无法恢复加密数据。"
                     "网盘服务的可用性、配额和账号规则由对应服务商提供。")};
  return paragraphs;
}

}  // namespace korvale::app
