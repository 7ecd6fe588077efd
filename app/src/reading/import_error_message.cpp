#include "import_error_message.hpp"

#include <QRegularExpression>
#include <system_error>

#include "ebook_parser.hpp"

namespace korvale::app::reading {
namespace {

// A message fit for the user: short, Chinese, and free of internals (type names, links, paths,
// identifiers, line breaks).
bool showable(const QString& message) {
  static const QRegularExpression cjk(QStringLiteral("[\\x{3400}-\\x{9FFF}]"));
  static const QRegularExpression internals(
      QStringLiteral("Exception|Error|StackTrace|https?://|file://|/"
                     "(storage|sdcard|data|Users|private|var|tmp)/|"
                     "[A-Za-z]:\\\\|\\n"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression identifier(QStringLiteral("\\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\\b"));
  const QString trimmed = message.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > 200 || !cjk.match(trimmed).hasMatch()) return false;
  // The identifier test is case-sensitive; the word tests are not.
  return !identifier.match(trimmed).hasMatch() && !internals.match(trimmed).hasMatch();
}

}  // namespace

QString importErrorMessage(std::exception_ptr error, const QString& fallback) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::system_error& failure) {
    if (failure.code().value() == 28) return QStringLiteral("设备可用空间不足，请清理后重试。");
    if (failure.code().value() == 2) return QStringLiteral("文件不存在或已移动，请重新选择。");
    return QStringLiteral("无法读取文件，请重新选择文件并检查访问权限。");
  } catch (const EbookFormatError& failure) {
    const QString message = QString::fromUtf8(failure.what());
    return showable(message) ? message.trimmed() : fallback;
  } catch (...) {
  }
  return fallback;
}

}  // namespace korvale::app::reading
