#include "handler/transfer.h"

#include <sodium.h>

#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "handler/failure.h"
#include "logger/logger.h"
#include "platform/file_bytes.h"
#include "platform/local_time.h"
#include "platform/path.h"
#include "service/history/carried_names.h"
#include "service/history/export.h"
#include "service/history/interchange.h"
#include "service/history/interchange_csv.h"

namespace tallyglass::handler {
namespace {

std::string Base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The page's choices as the export service takes them. Only the page's own mistakes fail here.
Result<service::ExportOptions> ExportOptionsOf(const std::string& format, std::string lang,
                                               const std::string& uid) {
  service::ExportOptions options;
  auto parsed = service::ParseExportFormat(format);
  if (!parsed) return FailNamed(Error("unknown export format: " + format), ErrorId::ExportFormat);
  options.format = *parsed;
  options.lang = std::move(lang);
  if (!uid.empty()) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), value);
    if (ec != std::errc() || end != uid.data() + uid.size()) {
      return FailNamed(Error("uid is not a decimal number: " + uid), ErrorId::Uid);
    }
    options.uid = value;
  }
  return options;
}

// Whether there is anything to export: nothing, or no such account, is answered as the export
// service words it; a store error is logged and answered with our fixed text.
Result<void> Exportable(db::Database& db, const service::ExportOptions& options) {
  auto checked = service::CheckExportable(db, options);
  if (checked) return checked;
  if (checked.error().text == service::kNothingToExport) return Fail(ErrorId::NothingToExport);
  if (checked.error().text.starts_with("no stored account")) {
    return FailNamed(checked.error(), ErrorId::NoAccount);
  }
  return LogAndFail(checked.error(), ErrorId::Export);
}

Result<service::InterchangeFile> ReadFile(const std::string& content) {
  auto file = service::ReadImportFile(content);
  // The file is the person's, not ours: its fault is worth a line, and its text (the place and
  // the cause) is the answer.
  if (!file) {
    logger::Warn().Err(file.error()).Msg("the file to import is not valid");
    return FailNamed(file.error(), ErrorId::File);
  }
  return file;
}

// The name an export is offered under: Tallyglass-YYYYMMDD-HHMMSS.<ext> at local time now.
std::string ExportFileName(std::string_view extension) {
  const platform::LocalTime now = platform::ToLocalTime(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now.tm);
  return "Tallyglass-" + std::string(stamp) + "." + std::string(extension);
}

// A file the dialog chose that cannot be read answers "folder" or "unreadable".
Result<std::string> ReadWholeFile(const std::string& path) {
  auto bytes = platform::ReadFileBytes(platform::PathFromUtf8(path));
  if (!bytes) return FailNamed(bytes.error(), ErrorId::Unreadable);
  return bytes;
}

}  // namespace

void to_json(Json& j, const ImportFilePreview& p) {
  j = Json::object();
  j["file"] = p.File;
  j["name"] = p.Name;
  Json preview = p.Preview;
  j["counts"] = preview["counts"];
}

Result<std::string> Transfer::ExportHistory(std::string format, std::string lang, std::string uid) {
  auto options = ExportOptionsOf(format, std::move(lang), uid);
  if (!options) return Fail(options.error());
  // Nothing to export, or no such account, is an answer to the person, not a fault.
  if (auto exportable = Exportable(db_, *options); !exportable) return Fail(exportable.error());
  auto bytes = service::ExportBytes(db_, *options);
  if (!bytes) return LogAndFail(bytes.error(), ErrorId::Export);
  if (options->format == service::ExportFormat::Xlsx) return Base64(*bytes);
  return bytes;
}

Result<std::optional<std::string>> Transfer::ExportHistoryToFile(std::string format,
                                                                 std::string lang, std::string uid,
                                                                 std::string dialogTitle) {
  FileDialogs* dialogs = dialogs_.load();
  if (!dialogs) return Fail(ErrorId::FileDialogs);
  auto options = ExportOptionsOf(format, std::move(lang), uid);
  if (!options) return Fail(options.error());
  // Asked before the dialog: a person who has nothing to export is told so, not asked where.
  if (auto exportable = Exportable(db_, *options); !exportable) return Fail(exportable.error());
  auto path = dialogs->ChooseSavePath(
      dialogTitle, ExportFileName(service::ExportExtension(options->format)), outlets_.Stopping());
  if (!path) return std::optional<std::string>();
  if (auto written = service::ExportToFile(db_, *options, *path); !written) {
    logger::Error().Err(written.error()).Str("path", *path).Msg();
    return Fail(ErrorId::Export);
  }
  logger::Info().Str("path", *path).Str("format", format).Msg("history exported");
  return std::optional<std::string>(*path);
}

Result<service::ImportResult> Transfer::PreviewImport(std::string content) {
  auto file = ReadFile(content);
  if (!file) return Fail(file.error());
  auto preview = service::PreviewImport(db_, *file);
  if (!preview) return LogAndFail(preview.error(), ErrorId::Import);
  return preview;
}

Result<service::ImportResult> Transfer::ImportHistory(std::string content) {
  auto file = ReadFile(content);
  if (!file) return Fail(file.error());
  shared_.ReadSharedFolder();
  auto imported = service::ImportInterchange(db_, *file);
  if (!imported) return LogAndFailUnlessFull(imported.error(), ErrorId::Import);
  // The names the file carries, for a machine without the game's tables; the pulls are in either
  // way.
  if (auto kept = service::KeepCarriedNamesOf(db_, content); !kept) {
    logger::Warn().Err(kept.error()).Msg("the file's names were not kept");
  }
  if (imported->Changed()) shared_.HistoryChanged("import");
  return imported;
}

Result<std::optional<std::string>> Transfer::SaveImageFile(std::string pngBase64,
                                                           std::string dialogTitle) {
  constexpr std::size_t kMaxImage = 32u << 20;
  constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
  auto refused = [](const char* why) { return FailNamed(Error(why), ErrorId::Picture); };
  FileDialogs* dialogs = dialogs_.load();
  if (!dialogs) return Fail(ErrorId::FileDialogs);
  if (pngBase64.size() / 4 * 3 > kMaxImage) return refused("the picture is larger than 32 MiB");
  std::string png(pngBase64.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()), png.size(), pngBase64.data(),
                        pngBase64.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return refused("the picture is not base64");
  }
  png.resize(length);
  if (!std::string_view(png).starts_with(kPngSignature)) return refused("the picture is not a PNG");
  auto path = dialogs->ChooseSavePath(dialogTitle, ExportFileName("png"), outlets_.Stopping());
  if (!path) return std::optional<std::string>();
  // Written beside its place, then moved there whole: a failure leaves no half picture.
  const auto target = platform::PathFromUtf8(*path);
  auto scratch = target;
  scratch += ".part";
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(scratch, ignored);
      logger::Error().Str("path", *path).Msg("cannot write the picture");
      return FailNamed(Error("cannot write " + *path), ErrorId::PictureWrite);
    }
  }
  std::error_code ec;
  std::filesystem::rename(scratch, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
    logger::Error().Str("path", *path).Str("error", ec.message()).Msg("cannot write the picture");
    return FailNamed(Error("cannot write " + *path), ErrorId::PictureWrite);
  }
  logger::Info().Str("path", *path).Msg("picture saved");
  return std::optional<std::string>(*path);
}

Result<std::optional<ImportFilePreview>> Transfer::PreviewImportFile(std::string dialogTitle) {
  FileDialogs* dialogs = dialogs_.load();
  if (!dialogs) return Fail(ErrorId::FileDialogs);
  auto path = dialogs->ChooseOpenPath(dialogTitle, outlets_.Stopping());
  if (!path) return std::optional<ImportFilePreview>();
  auto content = ReadWholeFile(*path);
  if (!content) return Fail(content.error());
  auto preview = PreviewImport(std::move(*content));
  if (!preview) return Fail(preview.error());
  ImportFilePreview answer;
  {
    std::lock_guard lock(chosen_mu_);
    answer.File = std::to_string(++last_handle_);
    chosen_[answer.File] = *path;
  }
  answer.Name = platform::Utf8FromPath(platform::PathFromUtf8(*path).filename());
  answer.Preview = std::move(*preview);
  return std::optional<ImportFilePreview>(std::move(answer));
}

Result<service::ImportResult> Transfer::ImportHistoryFile(std::string file) {
  std::string path;
  {
    std::lock_guard lock(chosen_mu_);
    auto it = chosen_.find(file);
    if (it == chosen_.end()) return Fail(ErrorId::NoFile, {{"file", file}});
    path = std::move(it->second);
    chosen_.erase(it);
  }
  // Read again: the file is imported as it is now, and the answer counts what was added.
  auto content = ReadWholeFile(path);
  if (!content) return Fail(content.error());
  return ImportHistory(std::move(*content));
}

void Transfer::Bind(Registry& registry) {
  registry.Bind("handler.App.ExportHistory", this, &Transfer::ExportHistory);
  registry.Bind("handler.App.PreviewImport", this, &Transfer::PreviewImport);
  registry.Bind("handler.App.ImportHistory", this, &Transfer::ImportHistory);
  registry.Bind("handler.App.ExportHistoryToFile", this, &Transfer::ExportHistoryToFile);
  registry.Bind("handler.App.SaveImageFile", this, &Transfer::SaveImageFile);
  registry.Bind("handler.App.PreviewImportFile", this, &Transfer::PreviewImportFile);
  registry.Bind("handler.App.ImportHistoryFile", this, &Transfer::ImportHistoryFile);
}

}  // namespace tallyglass::handler
