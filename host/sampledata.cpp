/*
 * Fills the fee table from a constant array, one parameterised insert per entry. The identifiers
 * follow the array's order, so moving an entry changes the FYID it gets. The inserts share one
 * transaction, so a failing one leaves no partial set behind.
 */
#include "sampledata.h"

#include "transaction.h"

namespace demodb {

namespace {

// Entries are initialised by position, so the field order must match the rows below. The texts are
// UTF-8; standard goes to BZJG and hidden to CKBZ.
struct SampleFee {
    const char *code;
    const char *name;
    const char *unit;
    double price;
    double standard;
    const char *description;
    int hidden;
};

// Input codes are the first pinyin letters of the names (Latin letters kept), as
// the component's generator derives them from the character table.
const SampleFee SampleFees[] = {
    {"GHF", "挂号费", "次", 5, 5, "普通门诊", 0},
    {"ZJGHF", "专家挂号费", "次", 20, 20, "副主任医师及以上", 0},
    {"ZCF", "诊查费", "次", 10, 10, "", 0},
    {"JZZCF", "急诊诊查费", "次", 15, 15, "", 0},
    {"XCG", "血常规", "项", 20, 22, "五分类血细胞分析", 0},
    {"NCG", "尿常规", "项", 15, 15, "", 0},
    {"DBCG", "大便常规", "项", 10, 10, "含隐血", 0},
    {"GGN", "肝功能", "项", 60, 65, "八项", 0},
    {"SGN", "肾功能", "项", 45, 45, "尿素氮、肌酐、尿酸", 0},
    {"KFXT", "空腹血糖", "项", 8, 8, "", 0},
    {"XZSX", "血脂四项", "项", 40, 42, "", 0},
    {"XDT", "心电图", "次", 25, 25, "十二导联", 0},
    {"XXXP", "X线胸片", "次", 80, 85, "正位", 0},
    {"BC", "B超", "部位", 120, 120, "腹部", 0},
    {"CTPS", "CT平扫", "部位", 300, 320, "", 0},
    {"CGZ", "磁共振", "部位", 600, 650, "平扫", 0},
    {"JMZS", "静脉注射", "次", 5, 5, "", 0},
    {"JRZS", "肌肉注射", "次", 3, 3, "", 0},
    {"JMSY", "静脉输液", "组", 10, 10, "第一组", 0},
    {"HY", "换药", "次", 12, 12, "小换药", 0},
    {"QCFH", "清创缝合", "次", 80, 80, "五厘米以内", 0},
    {"ZYCWF", "住院床位费", "日", 30, 30, "门诊不用", 1},
};

} // namespace

void insertSampleFees(ado::_Connection *connection)
{
    // When setUpDatabase calls this, its transaction is already open on the connection and the
    // inserts join it.
    inTransaction(connection, [connection] {
        int id = 0;
        for (const SampleFee &fee : SampleFees) {
            // The values are bound by position and must stay in the column list's order. The
            // increment comes before use, so the 22 entries get FYID 1 to 22.
            connection->Execute(QStringLiteral("insert into ZK_FYXX (FYID, FYDM, FYMC, DW, DJ, BZJG, SM, CKBZ) "
                                               "values (?, ?, ?, ?, ?, ?, ?, ?)"),
                                {++id, QString::fromUtf8(fee.code), QString::fromUtf8(fee.name),
                                 QString::fromUtf8(fee.unit), fee.price, fee.standard,
                                 QString::fromUtf8(fee.description), fee.hidden});
        }
    });
}

} // namespace demodb
