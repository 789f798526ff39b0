#include "lang/BuiltInStrings.h"

#include <algorithm>
#include <iterator>

namespace quvo {
namespace {

struct BuiltInString {
    int id;
    const wchar_t* text;
};

// Sorted by id. 211, 271 and 432 are named by callers but have no entry on purpose.
constexpr BuiltInString kStrings[] = {
    {103, L"Welcome"},
    {104,
     L"This device needs unplug and plug in. Please unplug and plug in the USB stick (mobile "
     L"hard disk), and run this software again!"},
    {105,
     L"Mobile hard disk cannot be partitioned on this system. Please delete all partitions of "
     L"the mobile hard disk by hand, then click OK to try again."},
    {106, L"New password and confirmation is not consistent."},
    {107, L"Password modified successfully. Please remember your new password!"},
    {109, L"Encrypted Block is open as read-only"},
    {110,
     L"Sorry, this software only support Windows 2000, Window XP, Server 2003 , Vista and "
     L"windows 7. Other systems are not supported."},
    {111, L"Share Area size:"},
    {113, L"Current USB stick:"},
    {114, L"Encrypted drive letter:"},
    {115,
     L"This step creates an encrtypted block, and needs to format the USB stick. All data on "
     L"this USB stick will be erased (please backup your important data in advance). Do you "
     L"want to continue?"},
    {116, L"Created successfully. Please restart this software!"},
    {117, L"Quvo Safe"},
    {118,
     L"Tip: Password is recommended to be longer than 6 digits. Changing the password keeps "
     L"the data in the encrypted block."},
    {119, L"Encrypted block system format"},
    {121, L"Data in it will be lost. Please backup your important data before continue."},
    {122, L"Formatting partition error! Please manually format this device in My Computer!"},
    {123, L"Deleting encrypted block successful."},
    {124, L"Quvo - Secure USB Storage"},
    {125, L"Quvo"},
    {131,
     L"Restore successful. Password hint may not be restored, in this case we recommend "
     L"changing password and its hint. Please restart this software!"},
    {139, L"Error"},
    {140, L"Reading configuration file error. Software exists."},
    {141, L"OK (&O)"},
    {142, L"More (&M)"},
    {144, L"Info"},
    {145, L"KORA_Professional"},
    {148, L"Cancel (&C)"},
    {150, L"Yes (&Y)"},
    {151, L"No (&N)"},
    {152, L"Creating encrypted block failed. Please unplug, plug in and retry!"},
    {153, L"Software is running!"},
    {154, L"USB stick not found. Please insert a USB stick and retry!"},
    {155, L"Modify Password"},
    {159, L"www.quvo.example"},
    {206, L"Enter old password:"},
    {207, L"Enter new password:"},
    {208, L"Confirm new password:"},
    {215, L"Note: Some character update will take effect after program restarts!"},
    {221, L"About"},
    {223, L"Copyright (C) 2009-2013 Quvo Software. All rights reserved."},
    {224, L"Sales Info"},
    {249, L"Are you sure to exit?"},
    {254,
     L"Password is too short. Please enter a password not less than 6 characters for safety "
     L"reasons. Do you want to continue?"},
    {256, L"Confirm"},
    {257, L"Are you sure?"},
    {261, L"Password cannot be empty!"},
    {263, L"Warning"},
    {275, L"Password:"},
    {429, L"Operation is canceled."},
    {430,
     L"System error. Cannot initialize the driver. Please reboot the computer or close your "
     L"anti-virus software and run this program again!"},
    {433, L"Setting encrypted block failed, reason:"},
    {439, L"Encrypted Block (MB):"},
    {440, L"Total Size (MB):"},
    {441, L"Setting encrypted block size"},
    {444, L"Unexpected Remove Disk! This may Damage Data in Security Disk!"},
    {447, L"VKT have successful run! Your data in S is fully protected!"},
    {451, L"Please enter password"},
    {458, L"Please enter a positive integer!"},
    {462, L"This operation needs to close the encrypted block. Do you want to continue?"},
    {463, L"Access violation. Please unplug and plug in, and retry!"},
    {464,
     L"Terms of use\n\n1. You may use this software on any number of computers for your own "
     L"data.\n2. Keep your password safe. Without it nobody, not even the maker of this "
     L"software, can recover the data in the encrypted block.\n3. Back up important data "
     L"regularly. The maker is not liable for any loss of data or other damage that arises "
     L"from the use of this software.\n4. You may not sell, modify or redistribute this "
     L"software without the written permission of Quvo Software."},
    {465,
     L"Password error. Please select \"Yes\" to enter the password again, or select \"No\" to "
     L"create a new one.\nWarning: Recreating encrypted block will delete old encrypted block, "
     L"and all data on the USB stick will be formatted!"},
    {466,
     L"Other error. Please select \"Yes\" to create a new one, or select \"No\" to delete "
     L"current."},
    {467, L"Password error!"},
    {468, L"Some file is being used. Do you still want to exit?"},
    {469, L"Password Hint:"},
    {470, L"Did not find encrypted block. Do you want to create one now?"},
    {471, L"Volume Adjust"},
    {472, L"Encrypted Block"},
    {473, L"Shared Block"},
    {474,
     L"Tip: This operation is very slow. Please wait. Do not unplug the USB stick until it "
     L"has finished."},
    {475,
     L"Tip: Password is recommended to be longer than 6 digits, and shall have upper case, "
     L"lower case and digits."},
    {476,
     L"This USB stick uses sectors that are not 512 bytes long, which this software does not "
     L"support. Nothing was written to it."},
    {477,
     L"This USB stick is too small for a share area that holds the program and an encrypted "
     L"block of at least 5 MB. Nothing was changed."},
    {478,
     L"The new password is in place and opens the encrypted block, but the backup copy of its "
     L"header could not be written and still holds the old password. Please change the "
     L"password again."},
    {479,
     L"Deleting the encrypted block stopped halfway: the USB stick was repartitioned, but its "
     L"share area could not be formatted. The encrypted block may still be intact: start this "
     L"software while holding Ctrl (or with --repair) and enter its password to find it."},
    {480,
     L"This USB stick is write-protected. Drive S: opens read-only, and nothing on the stick "
     L"can be changed: the encrypted block cannot be created, deleted or given a new password, "
     L"and settings are not saved."},
    {490,
     L"The header of the encrypted block did not open with this password, but its backup "
     L"copy did. Either the header is damaged, or this is an old password whose change did "
     L"not finish. Drive S: is open read-only."},
    {491,
     L"Restore the header from its backup copy, so that this password opens the encrypted "
     L"block for writing again? If the password was changed since, the newer password will "
     L"no longer open it."},
    {492, L"The header was restored from its backup copy."},
    {493, L"The header could not be restored from its backup copy. Drive S: stays read-only."},
    {494,
     L"The encrypted block that was found lies inside the share area: it is an older one, "
     L"which the share area may have partly overwritten. Drive S: is open read-only, so "
     L"that you can copy what you need; the USB stick was not changed."},
    {495,
     L"No encrypted block that opens with this password was found on the USB stick. Nothing "
     L"was changed."},
    {496, L"The search was cancelled. Nothing was changed."},
    {497,
     L"Searching the USB stick for the encrypted block: %1% searched, %2 headers tried, "
     L"about %3 s left."},
    {498,
     L"Drive S: was closed outside this program (its service ended, or another program "
     L"dismounted it). Its files are no longer available here; nothing is mounted now."},
    {32800, L"Help file is missing."},
};

constexpr bool IsSorted() {
    for (size_t i = 1; i < std::size(kStrings); ++i) {
        if (kStrings[i - 1].id >= kStrings[i].id) {
            return false;
        }
    }
    return true;
}
static_assert(IsSorted(), "the lookup needs the table sorted by id");

}  // namespace

std::wstring LoadBuiltInString(int id) {
    const auto found =
        std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                         [](const BuiltInString& entry, int wanted) { return entry.id < wanted; });
    if (found == std::end(kStrings) || found->id != id) {
        return {};
    }
    return found->text;
}

}  // namespace quvo
