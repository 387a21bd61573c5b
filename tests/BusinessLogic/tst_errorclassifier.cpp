#include "BusinessLogic/ErrorClassifier.h"
#include "ErrorOutputCases.h"

#include <QtTest>

class ErrorClassifierTest : public QObject
{
    Q_OBJECT

private slots:
    void classification_data() { addErrorOutputRows(); }

    void classification()
    {
        QFETCH(QString, stderrText);
        QFETCH(DownloadError, expected);
        QCOMPARE(ErrorClassifier::classifyError(stderrText), expected);
    }
};

QTEST_GUILESS_MAIN(ErrorClassifierTest)
#include "tst_errorclassifier.moc"
