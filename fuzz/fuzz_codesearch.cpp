// The code search's record-set operations (find, moves, position) over an in-memory
// list of codes, against a model of their rules kept beside it.
#include "fuzzsupport.h"

#include "ado/recordset.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <optional>
#include <vector>

using fuzzsupport::require;

namespace {

// A code as stored, the bytes not always well-formed UTF-8, and as it reads.
struct Stored {
    QByteArray bytes;
    QString text; // QString::fromUtf8(bytes)
};
using Code = std::optional<Stored>; // no value: FYDM is null

// The rules in a few lines: a search examines the current record first, starts over at
// the first one when past the last, and stops at the first code beginning with the
// text, literally; a null code matches nothing; nothing found leaves it past the last.
struct Model {
    std::vector<Code> codes;
    size_t current = 0;

    bool pastLast() const { return current >= codes.size(); }
    void find(const QString &beginning)
    {
        size_t row = pastLast() ? 0 : current;
        while (row < codes.size() && !(codes[row] && codes[row]->text.startsWith(beginning)))
            ++row;
        current = row;
    }
};

// Codes built from few characters, so that searches often match: wildcard and quote
// characters, a lower-case letter, a hanzi, a blank, U+FFFD and a character beyond
// U+FFFF among them.
QString fuzzedText(FuzzedDataProvider &input, size_t maxLength)
{
    static const QStringList alphabet =
        QStringLiteral("A B 1 * % _ ? [ ' \" a 挂 \uFFFD \U0001F600").split(QLatin1Char(' ')) << QStringLiteral(" ");
    QString text = QStringLiteral(""); // an empty code is a text, not a null
    const size_t length = input.ConsumeIntegralInRange<size_t>(0, maxLength);
    for (size_t i = 0; i < length; ++i)
        text += alphabet.at(input.ConsumeIntegralInRange<qsizetype>(0, alphabet.size() - 1));
    return text;
}

// A beginning to search for, now and then ending in half a surrogate pair.
QString fuzzedBeginning(FuzzedDataProvider &input)
{
    QString beginning = fuzzedText(input, 3);
    if (input.ConsumeIntegralInRange(0, 7) == 0)
        beginning += QChar(0xD83D);
    return beginning;
}

// A code's bytes: its UTF-8, or now and then with its last byte cut off or a stray
// 0xFF after it, which other programs may have written.
QByteArray storedBytes(FuzzedDataProvider &input, const QString &text)
{
    QByteArray bytes = text.toUtf8();
    switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
        bytes.chop(1);
        break;
    case 1:
        bytes += '\xFF';
        break;
    default:
        break;
    }
    // Qt Sql binds a null byte array as NULL; an empty code is an empty text.
    return bytes.isEmpty() ? QByteArray("", 0) : bytes;
}

ado::Connection *codeTable()
{
    static ComPtr<ado::Connection> connection = [] {
        ComPtr<ado::Connection> database = fuzzsupport::memoryDatabase();
        database->Execute(QStringLiteral("create table CODES (N integer, FYDM varchar(8))"));
        return database;
    }();
    return connection.get();
}

std::vector<Code> storedCodes(FuzzedDataProvider &input)
{
    ado::Connection *table = codeTable();
    table->Execute(QStringLiteral("delete from CODES"));
    std::vector<Code> codes(input.ConsumeIntegralInRange<size_t>(0, 12));
    for (size_t n = 0; n < codes.size(); ++n) {
        if (input.ConsumeIntegralInRange(0, 7) != 0) {
            const QByteArray bytes = storedBytes(input, fuzzedText(input, 4));
            codes[n] = Stored{bytes, QString::fromUtf8(bytes)};
        }
        // Bound as a blob and cast, so that the bytes are stored as they are.
        table->Execute(QStringLiteral("insert into CODES (N, FYDM) values (?, cast(? as text))"),
                       {int(n), codes[n] ? QVariant(codes[n]->bytes) : QVariant()});
    }
    return codes;
}

// The list in the order of N (the codes as drawn, mostly out of order, so the search
// scans) or of the codes (SQLite puts nulls first or, asked to, last; the search
// halves), with the model's codes in the same order.
struct List {
    QString query;
    bool inCodeOrder;
};

List listOrder(FuzzedDataProvider &input, std::vector<Code> &codes)
{
    // SQLite's binary collation orders texts by their bytes.
    const auto nullFirst = [](const Code &a, const Code &b) { return !a ? bool(b) : b && a->bytes < b->bytes; };
    const auto nullLast = [](const Code &a, const Code &b) { return !b ? bool(a) : a && a->bytes < b->bytes; };
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
        return {QStringLiteral("select N, FYDM from CODES order by N"), false};
    case 1:
        std::stable_sort(codes.begin(), codes.end(), nullFirst);
        return {QStringLiteral("select N, FYDM from CODES order by FYDM, N"), true};
    default:
        std::stable_sort(codes.begin(), codes.end(), nullLast);
        return {QStringLiteral("select N, FYDM from CODES order by FYDM is null, FYDM, N"), true};
    }
}

void checkSameAs(const ado::Recordset &records, const Model &model, const char *after)
{
    require(records.recordCount() == int(model.codes.size()), "the record count", after);
    require(records.eof() == model.pastLast(), "past the last record or not", after);
    require(records.absolutePosition() == (model.pastLast() ? ado::adPosEOF : int(model.current) + 1), "the position",
            after);
    if (!model.pastLast()) {
        const QVariant value = records.value(QStringLiteral("fydm"));
        const Code &code = model.codes[model.current];
        require(value.isNull() == !code && (!code || value.toString() == code->text), "the current code", after);
    }
}

// Qt's driver reads the first row itself while running the query, through SQLite's
// conversion to UTF-16, and SQLite gives that row back converted again: malformed
// bytes there read as SQLite's decoding makes them, not as QString::fromUtf8 does.
// Every other row reads as its bytes were stored.
void readFirstRowAsFetched(const ado::Recordset &records, Model &model)
{
    const std::shared_ptr<const ado::Rows> rows = records.rows();
    for (size_t row = 0; row < model.codes.size(); ++row) {
        Code &code = model.codes[row];
        if (code && row == 0)
            code->text = rows->value(0, 1).toString();
        else if (code)
            require(rows->value(int(row), 1).toString() == code->text, "a code read as stored", "opening");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    Model model{storedCodes(input)};
    ado::Recordset records;
    const List list = listOrder(input, model.codes);
    records.open(list.query, codeTable(), ado::adOpenStatic, ado::adLockReadOnly);
    readFirstRowAsFetched(records, model);
    const bool anyCode =
        std::any_of(model.codes.begin(), model.codes.end(), [](const Code &code) { return bool(code); });
    const bool allWellFormed = std::all_of(model.codes.begin(), model.codes.end(), [](const Code &code) {
        return !code || code->bytes == code->text.toUtf8();
    });
    if (list.inCodeOrder && anyCode && allWellFormed)
        require(records.rows()->columns[1].searchesInOrder(), "a search by halving", "opening in code order");
    checkSameAs(records, model, "opening");
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            records.moveFirst();
            model.current = 0;
            checkSameAs(records, model, "moveFirst");
            break;
        case 1:
            if (model.pastLast())
                break; // no current record to move on from
            records.moveNext();
            ++model.current;
            checkSameAs(records, model, "moveNext");
            break;
        default: {
            const QString beginning = fuzzedBeginning(input);
            records.find(QStringLiteral("FYDM"), beginning);
            model.find(beginning);
            checkSameAs(records, model, qPrintable(QStringLiteral("find ") + beginning));
            break;
        }
        }
    }
    records.close();
    return 0;
}
