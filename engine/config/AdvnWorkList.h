#pragma once
// The working list of business types that the send-folder scan walks. A business
// type whose send folder names a contact ("<USERID>" or "<USERNAME>") becomes one
// entry per linked contact, with that contact's folder and that contact alone in
// its LinkUsers; any other business type is taken as it stands.
#include <vector>

#include "engine/config/AdvnInfo.h"
#include "engine/config/LinkUserInfo.h"

// Longest expanded send folder an entry may hold, in bytes of the hub's code page.
constexpr size_t kMaxWorkSendPathBytes = 128;

// The receive folders stay unexpanded: they are expanded per task on receipt. An
// expanded send folder longer than kMaxWorkSendPathBytes (or not encodable) is
// left out with a level-3 line, since no file in it could be sent.
std::vector<CAdvnInfo> BuildAdvnWorkList(const std::vector<CAdvnInfo>& stored, const LinkUserMap& contacts);
