#include "Source/media/OVEncoding.h"

#include <cctype>

namespace {
const OVEncodingRecord* findRecord(std::string code)
{
    for (char& c : code) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (auto& record : OVEncoding::allEncodings())
        if (record->code() == code) return record.get();
    return nullptr;
}
}  // namespace

std::string OVEncoding::encodingCodeForAutodetect() { return "AUTO"; }

const std::vector<std::shared_ptr<OVEncodingRecord>>& OVEncoding::allEncodings()
{
    static const std::vector<std::shared_ptr<OVEncodingRecord>> table = [] {
        static const char* const rows[][3] = {
            {"AUTO", "Autodetect", "Try to guess file encoding from content"},
            {"ISO-8859-6", "Arabic, ISO", "ISO-8859-6"},
            {"CP1256", "Arabic, Windows", "Windows CP1256"},
            {"ISO-8859-13", "Baltic, ISO", "ISO Latin 7; ISO-8859-13"},
            {"CP1257", "Baltic, Windows", "Windows CP1257"},
            {"ISO-8859-2", "Central European, ISO", "ISO Latin 2; ISO-8859-2"},
            {"CP1250", "Central European, Windows", "Windows Latin 2; CP1250"},
            {"GB2312", "Chinese Simplified, EUC", "EUC; GB2312"},
            {"GBK", "Chinese Simplified, GBK", "GBK"},
            {"GB18030", "Chinese Simplified, PRC", "PRC"},
            {"CP936", "Chinese Simplified, Windows", "Windows CP936"},
            {"BIG-5", "Chinese Traditional, Big5", "Big5"},
            {"BIG5-HKSCS", "Chinese Traditional, Big5 HK", "Big5 + Hong Kong extensions"},
            {"EUC-TW", "Chinese Traditional, EUC", "CNS11643; EUC-TW"},
            {"CP950", "Chinese Traditional, Windows", "Windows CP950"},
            {"ISO-8859-5", "Cyrillic, ISO", "ISO-8859-5"},
            {"KOI8-R", "Cyrillic, KOI8-R", "KOI8-R"},
            {"CP1251", "Cyrillic, Windows", "Windows CP1251"},
            {"ISO-8859-7", "Greek, ISO", "ISO-8859-7"},
            {"CP1253", "Greek, Windows", "Windows CP1253"},
            {"ISO-8859-8", "Hebrew, ISO", "ISO-8859-8"},
            {"CP1255", "Hebrew, Windows", "Windows CP1255"},
            {"EUC-JP", "Japanese, EUC", "EUC"},
            {"ISO-2022-JP", "Japanese, ISO", "ISO 2022"},
            {"SHIFT-JIS", "Japanese, Shift-JIS", "Shift-JIS"},
            {"CP932", "Japanese, Windows", "Windows CP932"},
            {"ISO-2022-KR", "Korean, ISO", "ISO 2022 KR"},
            {"EUC-KR", "Korean, KS C", "KS C 5601; EUC-KR"},
            {"CP949", "Korean, Windows", "Windows CP949"},
            {"ISO-8859-4", "North European, ISO", "ISO-8859-4"},
            {"TIS-620", "Thai, TIS", "TIS620"},
            {"CP874", "Thai, Windows", "Windows CP874"},
            {"MACTHAI", "Thai, Macintosh", "MacThai"},
            {"ISO-8859-11", "Thai, ISO", "ISO-8859-11"},
            {"CP1254", "Turkish, Windows", "Windows CP1254"},
            {"ISO-8859-9", "Turkish, ISO", "ISO Latin 5; ISO-8859-9"},
            {"CP1258", "Vietnamese", "Windows CP1258"},
            {"CP1252", "Western, Windows", "Windows Latin 1, ANSI"},
            {"ISO-8859-1", "Western, ISO Latin 1", "ISO Latin 1; ISO-8859-1"},
            {"ISO-8859-15", "Western, ISO Latin 9", "ISO Latin 9; ISO-8859-15"},
            {"UTF-8", "Unicode, UTF-8", "UTF-8"},
            {"UTF-16", "Unicode, UTF-16", "UTF-16 Autodetect Endian"},
            {"UTF-16BE", "Unicode, UTF16-BE", "UTF-16 Big Endian"},
            {"UTF-16LE", "Unicode, UTF16-LE", "UTF-16 Little Endian"},
        };
        std::vector<std::shared_ptr<OVEncodingRecord>> t;
        for (auto& row : rows) t.push_back(OVEncodingRecord::recordWithCode(row[0], row[1], row[2]));
        return t;
    }();
    return table;
}

std::vector<std::string> OVEncoding::allEncodingCodes()
{
    std::vector<std::string> codes;
    for (auto& record : allEncodings()) codes.push_back(record->code());
    return codes;
}

std::string OVEncoding::encodingNameForCode(const std::string& code)
{
    auto record = findRecord(code);
    return record ? record->name() : code;
}

std::string OVEncoding::encodingDescriptionForCode(const std::string& code)
{
    auto record = findRecord(code);
    return record ? record->description() : code;
}
