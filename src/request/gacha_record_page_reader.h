// The record service's page in the usual shape, read as nlohmann/json's streaming parser goes,
// without the tree the decoders of gacha_record_list.h build. It exists for speed only: a first
// synchronisation reads thousands of pages, and without it the synchronisation is measurably
// slower beside the bare request loop (the figures are in gacha_record_page_reader.cpp). It
// gives no verdict: any other answer, and every error, is the decoders'. Pure function: safe on
// any thread.
#pragma once

#include <optional>
#include <string_view>

#include "request/gacha_record_page.h"

namespace tallyglass::request {

// The page of body when it comes in the usual shape, the same page DecodeGachaRecordListData
// gives for it, field for field; nullopt for anything else: an object whose "code" is 0 (or null,
// or absent), whose "data" is the page or null, each field of the expected type, "data" and
// "list" given once.
std::optional<GachaRecordListData> ReadUsualGachaRecordPage(std::string_view body);

}  // namespace tallyglass::request
