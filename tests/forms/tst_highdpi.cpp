// Both windows at a scale factor of 1 and of 2: the same layout, and every label,
// caption, button and header text fits its control. The scale factor is read when
// the application starts, so each measurement runs in a child process: this
// program started again with MeasureArgument and QT_SCALE_FACTOR set, which opens
// the list window and the editor and prints one line per control.

#include "testdb.h"

#include "data/mainconn.h"
#include "editwin/frmedittariff.h"
#include "flexgrid/fittingheader.h"
#include "flexgrid/flexgrid.h"
#include "forms/msgbox.h"
#include "listwin/frmtariff.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStyleOption>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <cstdio>

namespace {

// Runs as two roles of one executable, and main picks the role from the command line. In the test
// role, initTestCase calls measureAt once per scale factor and keeps the two results for the test
// slots to compare. In the child role, measureWindows steps through the modal windows from a timer
// while printWindow writes tab-separated records to standard output. measureAt turns those records
// back into a Measurement, so the tags, field order and field counts must stay the same in the
// printf calls and in the parser.
const char *const MeasureArgument = "--measure-windows";

// ---- The child: measuring the open windows

// A control's name in its window: its object name, else its class and its place
// among its parent's children.
QString pathOf(const QWidget *control, const QWidget *window)
{
    // The recursion ends here, so control must be the window itself or one of its descendants. A
    // path therefore starts with the window's object name, as in "frmTariff/Grid".
    if (control == window)
        return control->objectName();
    const QWidget *parent = control->parentWidget();
    QString name = control->objectName();
    // Names starting with "qt_" are those Qt gives its internal parts, such as a scroll area's
    // viewport, and are treated like no name. An unnamed QLabel that is its parent's third child
    // becomes "QLabel#2". The index counts all child objects, not just widgets, so paths match
    // between two runs because both create the children in the same order.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
        name = QStringLiteral("%1#%2")
                   .arg(QString::fromLatin1(control->metaObject()->className()))
                   .arg(parent->children().indexOf(const_cast<QWidget *>(control)));
    return pathOf(parent, window) + u'/' + name;
}

// Both sizes are in device-independent pixels; the text fits when needed exceeds available in
// neither direction.
struct TextFit {
    QString text;
    QSize needed;
    QSize available;
};

QList<TextFit> labelFits(const QLabel *label)
{
    if (label->text().isEmpty())
        return {};
    const int margin = label->margin();
    // The label's margin is taken off all four sides: a contents rect 100 wide with margin 2
    // leaves 96 for text.
    const QRect area = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    // With word wrap the text is broken at the area's width, so overlong text shows up as extra
    // height; without it, as extra width. The mnemonic flag keeps the "&" of a shortcut from being
    // measured as a character.
    const int flags = int(label->alignment()) | Qt::TextShowMnemonic | (label->wordWrap() ? Qt::TextWordWrap : 0);
    return {{label->text(), label->fontMetrics().boundingRect(area, flags, label->text()).size(), area.size()}};
}

QList<TextFit> buttonFits(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // The style decides how much of the button its border takes, so the room for text is asked of
    // the style rather than taken from the button's own size.
    const QRect area = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return {{button->text(), button->fontMetrics().size(Qt::TextShowMnemonic, button->text()), area.size()}};
}

// The caption of a frame: the style places it in a rect of its own, which must lie
// inside the frame and be as large as the caption.
QList<TextFit> groupBoxFits(const QGroupBox *frame)
{
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.textAlignment = frame->alignment();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The option has to be filled in first, because the style works out the caption's place from
    // its text, alignment and sub-controls.
    const QRect label = frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    // Cutting the rect to the frame makes a caption that sticks out count as too small: a label
    // rect 80 wide, of which 60 lie inside the frame, offers 60.
    return {{frame->title(), frame->fontMetrics().size(Qt::TextShowMnemonic, frame->title()),
             label.intersected(frame->rect()).size()}};
}

// The font a header section's text is drawn in.
QFont headerFont(const QHeaderView *header, int section)
{
    // A FittingHeader has a font for each section, so its widget font alone would not give the
    // size of the text it draws.
    if (const auto *fitting = qobject_cast<const flexgrid::FittingHeader *>(header))
        return fitting->sectionFont(section);
    return header->font();
}

QList<TextFit> headerFits(const QHeaderView *header)
{
    QList<TextFit> fits;
    const QAbstractItemModel *model = header->model();
    for (int section = 0; model && section < header->count(); ++section) {
        // A section that takes no space shows no text; measuring it would report a misfit nobody
        // can see.
        if (header->isSectionHidden(section) || header->sectionSize(section) == 0)
            continue;
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = section;
        option.text = model->headerData(section, header->orientation()).toString();
        // This must follow initFrom, which sets the metrics of the widget's own font. The style
        // measures the text with the metrics in the option.
        option.fontMetrics = QFontMetrics(headerFont(header, section));
        const QSize needed = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
        fits.append({option.text, needed, QSize(header->sectionSize(section), header->height())});
    }
    return fits;
}

// A single-line box must be tall enough for a line of its font.
QList<TextFit> lineEditFits(const QLineEdit *box)
{
    const QMargins margins = box->textMargins();
    const QRect area = box->contentsRect().marginsRemoved(margins);
    // The needed width is 0 because the box's content may scroll sideways; just the height is put
    // to the test. The fixed text stands in for the content in failure messages.
    return {{QStringLiteral("(one line)"), QSize(0, box->fontMetrics().height()), QSize(area.width(), area.height())}};
}

// Where a one-line label's text is inked, in its parent's coordinates.
QRect inkOf(const QLabel *label)
{
    const QFontMetrics metrics = label->fontMetrics();
    const int margin = label->margin();
    const QRect area = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QRect line =
        QStyle::alignedRect(label->layoutDirection(), label->alignment(), metrics.size(0, label->text()), area);
    // tightBoundingRect is relative to the baseline, so its top is normally negative. With the
    // line's top at 4 and an ascent of 12 the baseline is at 16; a tight top of -9 puts the ink at
    // 7 in the label, and at 107 in the parent if the label's y is 100.
    return metrics.tightBoundingRect(label->text())
        .translated(line.left(), line.top() + metrics.ascent())
        .translated(label->pos());
}

// The controls drawn over a label's text: later siblings overlapping its ink.
QList<const QWidget *> controlsOver(const QLabel *label)
{
    QList<const QWidget *> over;
    // Wrapped labels are left out because inkOf places the text as a single line.
    if (label->text().isEmpty() || label->wordWrap() || !label->parentWidget())
        return over;
    const QRect ink = inkOf(label);
    const QObjectList &siblings = label->parentWidget()->children();
    // Qt keeps child widgets in stacking order, the topmost last, so the search starts just after
    // the label itself.
    for (qsizetype index = siblings.indexOf(const_cast<QLabel *>(label)) + 1; index < siblings.size(); ++index) {
        const auto *sibling = qobject_cast<const QWidget *>(siblings.at(index));
        // A sibling's geometry and the ink are both in the parent's coordinates. The ink is
        // compared rather than the label's whole rect, so overlapping an empty part of a label is
        // accepted.
        if (sibling && sibling->isVisible() && sibling->geometry().intersects(ink))
            over << sibling;
    }
    return over;
}

// The five classes tested exclude one another, so their order does not matter. Other kinds of
// control contribute geometry but no text.
QList<TextFit> textFits(const QWidget *control)
{
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return labelFits(label);
    if (const auto *button = qobject_cast<const QPushButton *>(control))
        return buttonFits(button);
    if (const auto *frame = qobject_cast<const QGroupBox *>(control))
        return groupBoxFits(frame);
    if (const auto *header = qobject_cast<const QHeaderView *>(control))
        return headerFits(header);
    if (const auto *box = qobject_cast<const QLineEdit *>(control))
        return lineEditFits(box);
    return {};
}

// The result, such as "120x18", is read back by parseSize.
QString sizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// One line per visible control: "geometry<TAB>path<TAB>x,y,w,h" in the window's
// coordinates; one per text: "text<TAB>path<TAB>text<TAB>needed<TAB>available"; and
// one per control drawn over a label's text: "covered<TAB>path<TAB>text<TAB>control".
void printWindow(QWidget *window)
{
    QList<QWidget *> controls{window};
    controls += window->findChildren<QWidget *>();
    for (const QWidget *control : controls) {
        if (!control->isVisibleTo(window) && control != window)
            continue;
        const QString path = pathOf(control, window);
        const QRect box(control->mapTo(window, QPoint(0, 0)), control->size());
        std::printf("geometry\t%s\t%d,%d,%d,%d\n", qPrintable(path), box.x(), box.y(), box.width(), box.height());
        for (const TextFit &fit : textFits(control))
            std::printf("text\t%s\t%s\t%s\t%s\n", qPrintable(path), qPrintable(fit.text),
                        qPrintable(sizeText(fit.needed)), qPrintable(sizeText(fit.available)));
        if (const auto *label = qobject_cast<const QLabel *>(control))
            for (const QWidget *over : controlsOver(label))
                std::printf("covered\t%s\t%s\t%s\n", qPrintable(path), qPrintable(label->text()),
                            qPrintable(pathOf(over, window)));
    }
    // Output to a pipe is buffered, so each window's records are pushed out as soon as it is done.
    std::fflush(stdout);
}

// Opens the list window and, over it, the editor on its first item; prints both.
int measureWindows()
{
    ComPtr<ado::Connection> connection =
        testdb::freshMainConn(testdb::Backend::Sqlite,
                              {{1, QStringLiteral("XCGJC"), QStringLiteral("血常规检查"), QStringLiteral("次"), 25.5,
                                30.0, 0, QStringLiteral("含白细胞计数")},
                               {2, QStringLiteral("GHF"), QStringLiteral("挂号费"), QStringLiteral("人次"), 1234567.89,
                                1.0, 1}});
    // Nobody can click in the child process, so prompts that reach the responder are answered with
    // Ok.
    forms::setMsgResponder([](const forms::MsgPrompt &) { return forms::MsgAnswer::Ok; });
    bool listPrinted = false;
    bool editorPrinted = false;
    QTimer poll;
    // Each tick takes at most one step: print the list, print and close the editor, then close the
    // list. The lambda refers to local variables, which stay alive because showModal below returns
    // only after the list has closed.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *active = QApplication::activeModalWidget();
        // Waiting for more than one row makes sure the list is filled before it is measured.
        if (!listPrinted && active == &frmTariff::instance() && frmTariff::instance().Grid->model()->rowCount() > 1) {
            printWindow(active);
            listPrinted = true;
            frmEditTariff::instance().IsNew = false;
            // The editor is opened from a separate event because showModal blocks. Called
            // directly, it would keep this slot running, and a timer does not fire again inside
            // its own slot, so the editor would never be measured or closed.
            QTimer::singleShot(0, [] { frmEditTariff::instance().showModal(); });
        } else if (listPrinted && !editorPrinted && active == &frmEditTariff::instance()) {
            printWindow(active);
            editorPrinted = true;
            active->close();
        } else if (editorPrinted && active == &frmTariff::instance()) {
            active->close();
        }
    });
    // Polling has to start before showModal, since it is what eventually closes the list.
    poll.start(20);
    frmTariff::instance().showModal();
    MdlTariff::SetMainConn({});
    // measureAt treats the exit code 1 as a failed measurement, so a half-finished run is not
    // compared.
    return listPrinted && editorPrinted ? 0 : 1;
}

// ---- The test: measuring at both scales and comparing

struct Measurement {
    // The map is sorted by path, which lets the two runs' key lists be compared directly.
    QMap<QString, QRect> geometry;
    QList<QStringList> texts;   // path, text, needed, available
    QList<QStringList> covered; // label path, text, the control over it
    // Empty when the measurement succeeded; otherwise the other fields are empty.
    QString error;
};

// Reverses sizeText: "120x18" gives a width of 120 and a height of 18. A missing or unreadable
// number becomes 0.
QSize parseSize(const QString &text)
{
    const QStringList parts = text.split(u'x');
    return QSize(parts.value(0).toInt(), parts.value(1).toInt());
}

Measurement measureAt(const QString &scaleFactor)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
    // The offscreen platform lets the windows open without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(MeasureArgument)});
    Measurement measurement;
    // A child that fails to start or is still running after 60 seconds fails the first test, a
    // crash the second, and an unfinished measurement the third. A child still running is killed
    // when the QProcess is destroyed on return.
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        measurement.error = QStringLiteral("measuring at scale %1 failed: %2")
                                .arg(scaleFactor, QString::fromLocal8Bit(child.readAllStandardError()));
        return measurement;
    }
    for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        // Lines with another tag or field count are ignored, so stray output does not end up in
        // the results.
        if (fields.value(0) == QLatin1String("geometry") && fields.size() == 3) {
            const QStringList numbers = fields[2].split(u',');
            measurement.geometry.insert(fields[1], QRect(numbers.value(0).toInt(), numbers.value(1).toInt(),
                                                         numbers.value(2).toInt(), numbers.value(3).toInt()));
        } else if (fields.value(0) == QLatin1String("text") && fields.size() == 5) {
            // Dropping the tag leaves the path at index 0, the text at 1, the needed size at 2 and
            // the available size at 3.
            measurement.texts.append(fields.mid(1));
        } else if (fields.value(0) == QLatin1String("covered") && fields.size() == 4) {
            measurement.covered.append(fields.mid(1));
        }
    }
    return measurement;
}

} // namespace

class TestHighDpi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void layoutIsTheSameAtBothScales();
    void everyTextFitsItsControl_data();
    void everyTextFitsItsControl();

private:
    // Both are filled once by initTestCase, which Qt Test runs before the other slots, and are
    // only read afterwards. If it fails, the other tests are not run.
    Measurement m_single;
    Measurement m_double;
};

void TestHighDpi::initTestCase()
{
    m_single = measureAt(QStringLiteral("1"));
    QVERIFY2(m_single.error.isEmpty(), qPrintable(m_single.error));
    m_double = measureAt(QStringLiteral("2"));
    QVERIFY2(m_double.error.isEmpty(), qPrintable(m_double.error));
    // Two empty measurements would compare as equal, so one known control from each window must be
    // present.
    QVERIFY(m_single.geometry.contains(QStringLiteral("frmTariff/Grid")));
    QVERIFY(m_single.geometry.contains(QStringLiteral("frmEditTariff/Frame1/ZeroLabel0")));
}

// Geometry is in device-independent pixels, so at scale 2 every control has the
// place and size it has at scale 1.
void TestHighDpi::layoutIsTheSameAtBothScales()
{
    // Ends the test if a control exists at just one scale, so the lookups by key below find an
    // entry in both maps.
    QCOMPARE(m_double.geometry.keys(), m_single.geometry.keys());
    // Differences are collected first, so one run reports all the moved controls instead of
    // stopping at the first.
    QStringList moved;
    for (auto control = m_single.geometry.cbegin(); control != m_single.geometry.cend(); ++control) {
        const QRect scaled = m_double.geometry.value(control.key());
        if (scaled != control.value())
            moved << QStringLiteral("%1: (%2,%3 %4x%5) at scale 1, (%6,%7 %8x%9) at scale 2")
                         .arg(control.key())
                         .arg(control->x())
                         .arg(control->y())
                         .arg(control->width())
                         .arg(control->height())
                         .arg(scaled.x())
                         .arg(scaled.y())
                         .arg(scaled.width())
                         .arg(scaled.height());
    }
    QVERIFY2(moved.isEmpty(), qPrintable(moved.join(u'\n')));
}

// Qt Test pairs this with the test of the same name and runs that once per row.
void TestHighDpi::everyTextFitsItsControl_data()
{
    QTest::addColumn<QString>("scale");
    QTest::newRow("scale 1") << QStringLiteral("1");
    QTest::newRow("scale 2") << QStringLiteral("2");
}

void TestHighDpi::everyTextFitsItsControl()
{
    QFETCH(QString, scale);
    const Measurement &measurement = scale == QLatin1String("1") ? m_single : m_double;
    // Guards against passing with hardly anything measured.
    QVERIFY(measurement.texts.size() > 10);
    QStringList clipped;
    for (const QStringList &text : measurement.texts) {
        const QSize needed = parseSize(text[2]);
        const QSize available = parseSize(text[3]);
        // One direction is enough to fail: a text needing 84x15 in 80x18 is too wide although its
        // height fits.
        if (needed.width() > available.width() || needed.height() > available.height())
            clipped << QStringLiteral("%1 \"%2\": needs %3, has %4").arg(text[0], text[1], text[2], text[3]);
    }
    // A text can fit its label and still be hidden by a neighbour, so covered labels fail the test
    // too.
    for (const QStringList &label : measurement.covered)
        clipped << QStringLiteral("%1 \"%2\": %3 is drawn over it").arg(label[0], label[1], label[2]);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
}

int main(int argc, char *argv[])
{
    // Both roles need the application object, and creating it is what applies QT_SCALE_FACTOR in
    // the child.
    QApplication application(argc, argv);
    // Any other command line goes to Qt Test, so its usual options keep working.
    if (argc == 2 && qstrcmp(argv[1], MeasureArgument) == 0)
        return measureWindows();
    TestHighDpi test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
