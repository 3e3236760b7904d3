// Tab "Password Encrypt": the scrambled form of a password, as configuration files store it.
#include "formMain.h"

#include "Orv.Encrypt.h"

#include <QComboBox>
#include <QLineEdit>
#include <iterator>

void TfrmInstallMain::Button1Click(QObject* /*Sender*/)
{
    // The key index of each kind, by entry position of cboPassType; its texts are never read.
    static constexpr quint16 KeyIndexes[] = {45, 26, 14};
    const int kind = cboPassType->currentIndex();
    if (kind < 0 || kind >= int(std::size(KeyIndexes)))
        return;
    ediPasswordEncrpt->setText(ScrambleText(ediPassword->text(), KeyIndexes[kind]));
}
