// The code search's record-set operations (find, moves, position) over an in-memory
// list of codes, against a model of their rules kept beside it.
#include "fuzzsupport.h"

#include "ado/recordset.h"

#include <QVariant>
#include <algorithm>
#include <optional>
#include <vector>

using fuzzsupport::require;

namespace {

using Code = std::optional<QString>; // no value: FYDM is null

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
        while (row < codes.size() && !(codes[row] && codes[row]->startsWith(beginning)))
            ++row;
        current = row;
    }
};

// Codes built from few characters, so that searches often match: wildcard and quote
// characters, a lower-case letter, a hanzi and a blank among them.
QString fuzzedText(FuzzedDataProvider &input, size_t maxLength)
{
    static const QString alphabet = QStringLiteral("AB1*%_?['\"a挂 ");
    QString text = QStringLiteral(""); // an empty code is a text, not a null
    const size_t length = input.ConsumeIntegralInRange<size_t>(0, maxLength);
    for (size_t i = 0; i < length; ++i)
        text += alphabet.at(input.ConsumeIntegralInRange<qsizetype>(0, alphabet.size() - 1));
    return text;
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
        if (input.ConsumeIntegralInRange(0, 7) != 0)
            codes[n] = fuzzedText(input, 4);
        table->Execute(QStringLiteral("insert into CODES (N, FYDM) values (?, ?)"),
                       {int(n), codes[n] ? QVariant(*codes[n]) : QVariant()});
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
    const auto nullFirst = [](const Code &a, const Code &b) { return !a ? bool(b) : b && *a < *b; };
    const auto nullLast = [](const Code &a, const Code &b) { return !b ? bool(a) : a && *a < *b; };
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
    require(records.absolutePosition() == (model.pastLast() ? ado::adPosEOF : int(model.current) + 1),
            "the position", after);
    if (!model.pastLast()) {
        const QVariant value = records.value(QStringLiteral("fydm"));
        const Code &code = model.codes[model.current];
        require(value.isNull() == !code && (!code || value.toString() == *code), "the current code", after);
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
    const bool anyCode = std::any_of(model.codes.begin(), model.codes.end(), [](const Code &code) { return bool(code); });
    if (list.inCodeOrder && anyCode)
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
            const QString beginning = fuzzedText(input, 3);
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
