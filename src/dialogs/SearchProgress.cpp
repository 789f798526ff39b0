#include "dialogs/SearchProgress.h"

#include <chrono>

#include "dialogs/FrontEnd.h"
#include "lang/LoadMessageText.h"

namespace quvo {
namespace {

void ReplaceAll(std::wstring& text, const std::wstring& mark, const std::wstring& value) {
    for (size_t at = text.find(mark); at != std::wstring::npos;
         at = text.find(mark, at + value.size())) {
        text.replace(at, mark.size(), value);
    }
}

}  // namespace

CSearchProgress::CSearchProgress(Work work) : m_work(std::move(work)) {}

CSearchProgress::~CSearchProgress() {
    if (m_thread.joinable()) {
        m_cancel.store(true);
        m_thread.join();
    }
}

void CSearchProgress::Run() {
    m_thread = std::thread([this] {
        m_work(m_cancel, [this](const SearchFigures& figures) {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_figures = figures;
        });
        m_finished.store(true);
    });
    if (IFrontEnd* frontEnd = GetFrontEnd()) {
        frontEnd->ShowSearchProgress(*this);
    }
    m_thread.join();
}

SearchFigures CSearchProgress::Snapshot() const {
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_figures;
}

int CSearchProgress::Percent() const {
    const SearchFigures figures = Snapshot();
    return figures.total > 0 ? static_cast<int>(figures.done * 100 / figures.total) : 0;
}

std::wstring CSearchProgress::Text() const {
    const SearchFigures figures = Snapshot();
    std::wstring text = LoadMessageText("IDS_STRING_SEARCH_PROGRESS", 497);
    ReplaceAll(text, L"%1", std::to_wstring(Percent()));
    ReplaceAll(text, L"%2", std::to_wstring(figures.tried));
    ReplaceAll(text, L"%3", std::to_wstring(static_cast<long long>(figures.secondsLeft + 0.5)));
    return text;
}

std::wstring CSearchProgress::Title() const {
    return LoadMessageText("IDS_STRING_PRODUCT_NAME", 124);
}

}  // namespace quvo
