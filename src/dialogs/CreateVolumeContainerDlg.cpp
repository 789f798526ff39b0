#include "dialogs/CreateVolumeContainerDlg.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include "client/ZscClient.h"
#include "crypto/VolumeStatus.h"
#include "dialogs/ConfirmationDlg.h"
#include "dialogs/DeviceEvents.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/FormatThread.h"
#include "dialogs/FrontEnd.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/PwdInputDlg.h"
#include "disk/DiskHandlers.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "format/FormatProgress.h"
#include "lang/LoadMessageText.h"
#include "platform/UnicodeText.h"
#include "pool/RandomPool.h"

namespace quvo {
namespace {

constexpr int kEncryptDriveNumber = 18;  // S:
constexpr int kProgressRange = 10000;
// ForDisk's refusal to repartition a USB hard disk whose share volume the system keeps in
// use: the user has to remove its partitions by hand.
constexpr int kHardDiskRefusal = EBUSY;

// A whole number with optional blanks around it, as an edit holding a number gives it.
bool ParseNumber(const std::wstring& text, long long& value) {
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    errno = 0;
    const long long parsed = std::wcstoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) {
        return false;
    }
    while (*end != L'\0' && std::iswspace(static_cast<wint_t>(*end))) {
        ++end;
    }
    if (*end != L'\0') {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace

CCreateVolumeContainerDlg::CCreateVolumeContainerDlg()
    : CDialog({IDD, 226, 239, "MS Shell Dlg", 8},
              {
                  {IDC_BANNER, ControlKind::Picture, {}},
                  {IDC_FORMAT_GROUP, ControlKind::GroupBox, {}},
                  {IDC_FAT32, ControlKind::RadioButton, L"FAT32"},
                  {IDC_NTFS, ControlKind::RadioButton, L"NTFS"},
                  {IDC_SIZE_GROUP, ControlKind::GroupBox, {}},
                  {IDC_TOTAL_LABEL, ControlKind::Label, {}},
                  {IDC_TOTAL_SIZE, ControlKind::ReadOnlyEdit, {}},
                  {IDC_ENCRYPT_LABEL, ControlKind::Label, {}},
                  {IDC_ENCRYPT_SIZE, ControlKind::Edit, {}},
                  {IDC_SHARE_LABEL, ControlKind::Label, {}},
                  {IDC_SHARE_SIZE, ControlKind::Edit, {}},
                  {IDC_ENCRYPT_END, ControlKind::Label, {}},
                  {IDC_SLIDER, ControlKind::Trackbar, {}},
                  {IDC_SHARE_END, ControlKind::Label, {}},
                  {IDC_PROGRESS, ControlKind::Progress, {}, false},
                  {IDC_HINT, ControlKind::Label, {}},
                  {IDOK, ControlKind::Button, {}},
                  {IDCANCEL, ControlKind::Button, {}},
              },
              IDOK) {}

CCreateVolumeContainerDlg::~CCreateVolumeContainerDlg() {
    // A worker still sending progress is answered, then waited for.
    CloseMessages();
    JoinWorker();
    SetFormatProgressTarget({});
    SetDeviceEventsEnabled(1);
}

bool CCreateVolumeContainerDlg::OnInitDialog() {
    if (PoolStart() != 0) {
        CErrorDlg(L"Can't init Ram ").DoModal();
        EndDialog(-1);
        return true;
    }
    uint64_t diskBytes = 0;
    if (!GetDiskTotalSize(GetUSBDiskLetter(), diskBytes)) {
        FatalErrorExit("获取设备大小错误, 请检查是否有权限操作!");
        // The fatal exit ends the program; nothing is left to offer meanwhile.
        EndDialog(IDCANCEL);
        return true;
    }
    m_minimumShareMb = static_cast<int>(GetCurrentAppFileSize() / 1024 / 1024 + 3);
    m_totalMb = UsableSizeMb(diskBytes);
    // Every size rule below subtracts the minimum share from the total: a stick without room
    // for it and the smallest encrypt area is refused before any question or write.
    if (m_totalMb < static_cast<uint64_t>(m_minimumShareMb) + kMinimumEncryptMb) {
        CErrorDlg(LoadMessageText("IDS_STRING_STICK_TOO_SMALL", 477)).DoModal();
        EndDialog(IDCANCEL);
        return true;
    }
    // Eighty percent encrypted, unless that leaves the share less than the program copy needs.
    m_encryptMb = std::min(m_totalMb * 8 / 10, m_totalMb - static_cast<uint64_t>(m_minimumShareMb));
    m_shareMb = static_cast<int>(m_totalMb - m_encryptMb);

    if (Control* slider = MutableItem(IDC_SLIDER)) {
        slider->rangeMin = 1;
        slider->rangeMax = static_cast<int>(static_cast<long long>(m_totalMb) - m_minimumShareMb);
    }
    SetSliderPosition(m_encryptMb);
    WriteControls();

    SetDlgItemText(IDC_ENCRYPT_LABEL, LoadMessageText("IDS_STRING_PROTECT_SIZE", 439));
    SetDlgItemText(IDC_TOTAL_LABEL, LoadMessageText("IDS_STRING_TOTAL_FREE_SIZE", 440));
    SetDlgItemText(IDOK, LoadMessageText("IDS_STRING_OK", 141));
    SetDlgItemText(IDCANCEL, LoadMessageText("IDS_STRING_CANCEL", 148));
    SetWindowText(LoadMessageText("IDS_STRING_PROTECT_SIZE_TITLE", 441));
    CheckDlgButton(IDC_FAT32, true);
    CheckDlgButton(IDC_NTFS, false);
    SetDlgItemText(IDC_FORMAT_GROUP, LoadMessageText("IDS_STRIN_FORMAT_TYPE", 119));
    SetDlgItemText(IDC_SIZE_GROUP, LoadMessageText("IDS_STRING_CHANGE_SIZE", 471));
    SetDlgItemText(IDC_ENCRYPT_END, LoadMessageText("IDS_IDC_STATIC_ENCRYPT_AREA", 472));
    SetDlgItemText(IDC_SHARE_END, LoadMessageText("IDS_STRING_IDC_STATIC_SHARE_AREA", 473));
    SetDlgItemText(IDC_HINT, LoadMessageText("IDS_STRING_IDC_STATIC_COMMENTS", 474));
    SetDlgItemText(IDC_SHARE_LABEL, LoadMessageText("IDS_STRING_SHARE_SIZE", 111));
    return true;
}

void CCreateVolumeContainerDlg::OnTrackbarReleased(int position) {
    const Control* slider = Item(IDC_SLIDER);
    if (Ended() || slider == nullptr || !slider->enabled) {
        return;
    }
    SetSliderPosition(static_cast<uint64_t>(position < 0 ? 0 : position));
    m_encryptMb = static_cast<uint64_t>(Item(IDC_SLIDER)->position);
    if (m_encryptMb < kMinimumEncryptMb) {
        m_encryptMb = kMinimumEncryptMb;
        SetSliderPosition(kMinimumEncryptMb);
    }
    m_shareMb = static_cast<int>(m_totalMb - m_encryptMb);
    WriteControls();
}

void CCreateVolumeContainerDlg::OnEncryptEditChanged() {
    if (Ended()) {
        return;
    }
    ReadControls();
    // Unsigned as the members are: with a total below the minimum share nothing is clamped.
    const uint64_t largest = m_totalMb - static_cast<uint64_t>(m_minimumShareMb);
    if (m_encryptMb > largest) {
        m_encryptMb = largest;
    }
    m_shareMb = static_cast<int>(m_totalMb - m_encryptMb);
    SetSliderPosition(m_encryptMb);
    WriteControls();
}

void CCreateVolumeContainerDlg::OnShareEditChanged() {
    if (Ended()) {
        return;
    }
    ReadControls();
    // A negative share compares as a huge unsigned one, so it is replaced too.
    if (static_cast<uint64_t>(static_cast<long long>(m_shareMb)) >= m_totalMb) {
        // Never more than the total, so that the encrypt size below cannot wrap.
        m_shareMb = static_cast<int>(std::min<uint64_t>(10, m_totalMb));
    }
    m_encryptMb = m_totalMb - static_cast<uint64_t>(static_cast<long long>(m_shareMb));
    WriteControls();
    SetSliderPosition(m_encryptMb);
}

void CCreateVolumeContainerDlg::OnOK() {
    CConfirmationDlg confirmation(LoadMessageText("IDS_STRING_FORMAT_CONFIRM_WARNING", 115));
    confirmation.SetDestroysData();
    if (confirmation.DoModal() != IDYES) {
        return;
    }
    {
        CPwdInputDlg passwordDialog;
        if (passwordDialog.DoModal() != IDOK) {
            FatalErrorExit(WideToUtf8(LoadMessageText("IDS_STRING_OP_CANCEL", 429)));
            // The fatal exit has released the service: nothing may be formatted after it.
            EndDialog(IDCANCEL);
            return;
        }
        m_password.Assign(passwordDialog.m_password.View());
        m_reminder.Assign(passwordDialog.m_reminder.View());
    }
    ZscDismountDrive(nullptr, kEncryptDriveNumber, 1);

    SetFormatProgressTarget([this](uint32_t msg, uint64_t wParam) {
        SendMessage(msg, static_cast<MessageWParam>(wParam), 0);
    });
    m_fileSystem = IsDlgButtonChecked(IDC_FAT32) ? 0 : 1;

    if (m_encryptMb < kMinimumEncryptMb) {
        CErrorDlg(L"保护区不能小于5M").DoModal();
        return;
    }
    m_worker = std::thread(formatThreadFunction, this);
    if (Control* progress = MutableItem(IDC_PROGRESS)) {
        progress->position = 0;
        progress->visible = true;
    }
    EnableChildren(false);
    EnableItem(IDC_HINT, true);
}

void CCreateVolumeContainerDlg::OnCancel() {
    const Control* cancel = Item(IDCANCEL);
    if (cancel != nullptr && !cancel->enabled) {
        return;
    }
    EndDialog(IDCANCEL);
}

MessageResult CCreateVolumeContainerDlg::OnMessage(MessageId msg, MessageWParam wParam,
                                                   MessageLParam lParam) {
    switch (msg) {
        case WM_FORMAT_PROGRESS_INIT:
            if (Control* progress = MutableItem(IDC_PROGRESS)) {
                progress->rangeMin = 0;
                progress->rangeMax = kProgressRange;
            }
            return 1;
        case WM_FORMAT_PROGRESS:
            if (Control* progress = MutableItem(IDC_PROGRESS)) {
                progress->position = static_cast<int>(wParam);
            }
            return 1;
        case WM_FORMAT_FAILED:
            return OnFormatFailed(wParam, lParam);
        case WM_FORMAT_SUCCEEDED:
            return OnFormatSucceeded();
        default:
            return CDialog::OnMessage(msg, wParam, lParam);
    }
}

MessageResult CCreateVolumeContainerDlg::OnFormatFailed(MessageWParam status, MessageLParam error) {
    // The worker's last act was to post this.
    JoinWorker();
    const int errorNumber = static_cast<int>(error);
    errno = errorNumber;
    if (status == 1 && errorNumber == kHardDiskRefusal && g_isUsbHardDisk) {
        SetDeviceEventsEnabled(0);
        CErrorDlg(LoadMessageText("IDS_STRING_HARD_DISK_REPART_NOT_SUPPORT", 105)).DoModal();
        EnableChildren(true);
        return 1;
    }
    if (status == VS_TEMP_MOUNT_FAILED) {
        CErrorDlg(LoadMessageText("IDS_STRING_SHAREED_VIOLATION", 463)).DoModal();
        EnableChildren(true);
        return 1;
    }
    std::wstring message = LoadMessageText("IDS_STRING_FORMAT_FAIL", 433);
    if (status == 1) {
        message += std::to_wstring(errorNumber) + L": " + Utf8ToWide(std::strerror(errorNumber));
    } else {
        message += L"错误代码:" + std::to_wstring(static_cast<long long>(status));
    }
    CErrorDlg(std::move(message)).DoModal();
    EnableItem(IDOK, true);
    EnableItem(IDCANCEL, true);
    ShowItem(IDC_PROGRESS, false);
    return 0;
}

MessageResult CCreateVolumeContainerDlg::OnFormatSucceeded() {
    JoinWorker();
    CInformationDlg(LoadMessageText("IDS_STRING_FORMAT_SUCCESS", 432)).DoModal();
    EndDialog(IDOK);
    return 0;
}

void CCreateVolumeContainerDlg::ReadControls() {
    long long value = 0;
    if (const Control* edit = Item(IDC_ENCRYPT_SIZE); edit && ParseNumber(edit->text, value)) {
        m_encryptMb = static_cast<uint64_t>(value);
    }
    if (const Control* edit = Item(IDC_TOTAL_SIZE); edit && ParseNumber(edit->text, value)) {
        m_totalMb = static_cast<uint64_t>(value);
    }
    if (const Control* edit = Item(IDC_SHARE_SIZE);
        edit && ParseNumber(edit->text, value) && value >= INT_MIN && value <= INT_MAX) {
        m_shareMb = static_cast<int>(value);
    }
}

void CCreateVolumeContainerDlg::WriteControls() {
    SetDlgItemText(IDC_ENCRYPT_SIZE, std::to_wstring(m_encryptMb));
    SetDlgItemText(IDC_TOTAL_SIZE, std::to_wstring(m_totalMb));
    SetDlgItemText(IDC_SHARE_SIZE, std::to_wstring(m_shareMb));
}

void CCreateVolumeContainerDlg::SetSliderPosition(uint64_t position) {
    Control* slider = MutableItem(IDC_SLIDER);
    if (slider == nullptr) {
        return;
    }
    // A trackbar keeps its position within its range.
    long long clamped = static_cast<long long>(position);
    if (clamped > slider->rangeMax) {
        clamped = slider->rangeMax;
    }
    if (clamped < slider->rangeMin) {
        clamped = slider->rangeMin;
    }
    slider->position = static_cast<int>(clamped);
}

void CCreateVolumeContainerDlg::EnableChildren(bool enabled) {
    for (const Control& control : Controls()) {
        EnableItem(control.id, enabled);
    }
}

void CCreateVolumeContainerDlg::JoinWorker() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void CCreateVolumeContainerDlg::Present(IFrontEnd& frontEnd) {
    frontEnd.ShowCreateVolumeContainer(*this);
}

}  // namespace quvo
