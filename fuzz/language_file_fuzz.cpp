// A language file: read and checked, its texts collected into the tables, its language
// described, and texts looked up in it by key, id and message.
#include <tinyxml.h>

#include <string>

#include "FuzzFiles.h"
#include "FuzzInput.h"
#include "lang/LanguageFileReader.h"
#include "lang/LanguageManager.h"
#include "lang/LanguageTexts.h"
#include "lang/MessageTextToShow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quvo;
    static const std::string path = fuzz::ScratchFolder() + "/Fuzz.lng.xml";
    fuzz::FuzzInput input(data, size);
    const std::string key = input.ShortText();
    const int id = input.U16();
    fuzz::WriteWholeFile(path, input.Rest());

    TiXmlDocument document;
    std::string error;
    if (ReadLanguageDocument(path, document, error)) {
        uint16_t langId = 0;
        std::wstring name;
        ReadLanguageInfo(*document.RootElement(), langId, name);
    } else if (error.empty()) {
        fuzz::Fail("a refused language file without a reason");
    }

    CLanguageManger manager;
    if (manager.LoadLanguageFile(path)) {
        manager.GetString(std::wstring(key.begin(), key.end()));
        manager.GetStringById(id);
        manager.GetCommandText(id);
        manager.GetTooltipText(id);
        MessageTextToShow(manager, MessageText::Key(key, id));
    }
    return 0;
}
