// The copies of the privacy policy and the user agreement built into the program.
#pragma once

#include <QStringList>

namespace korvale::app {

const QStringList& privacyPolicyParagraphs();
const QStringList& userAgreementParagraphs();

}  // namespace korvale::app
