/*
 * Converts option records to and from JSON and completes an App record in place. MergeDefaults
 * fills unset fields first, then fits the sizes to their limits and escapes the drag texts, so the
 * later steps also cover the defaults.
 */
#include "shell/options/options.h"

namespace frelo::options {

base::Json ToJson(const RGBA& c) {
  base::Json j = base::Json::object();
  base::JsonPut(j, "r", c.R);
  base::JsonPut(j, "g", c.G);
  base::JsonPut(j, "b", c.B);
  base::JsonPut(j, "a", c.A);
  return j;
}

// Fields are read straight into the caller's record, so a failure part way can leave it partly
// filled.
base::Status FromJson(const base::Json& j, RGBA& c) {
  TRY(base::JsonField(j, "r", c.R));
  TRY(base::JsonField(j, "g", c.G));
  TRY(base::JsonField(j, "b", c.B));
  TRY(base::JsonField(j, "a", c.A));
  return base::Ok();
}

base::Json ToJson(const SecondInstanceData& d) {
  base::Json j = base::Json::object();
  base::JsonPut(j, "Args", d.Args);
  base::JsonPut(j, "WorkingDirectory", d.WorkingDirectory);
  return j;
}

base::Status FromJson(const base::Json& j, SecondInstanceData& d) {
  TRY(base::JsonField(j, "Args", d.Args));
  TRY(base::JsonField(j, "WorkingDirectory", d.WorkingDirectory));
  return base::Ok();
}

namespace {

// Makes one pass over the original text, so the ampersands it adds are not escaped again: a<b
// becomes a&lt;b. A second call would turn that into a&amp;lt;b.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A max of zero or less means no upper limit. When the limits conflict, max wins and the lowered
// min is written back: size 1024, min 800, max 600 gives min 600 and size 600.
void ClampSize(std::int64_t& size, std::int64_t& min, std::int64_t max) {
  if (min > 0 && max > 0 && max < min)
    min = max;
  if (size < min)
    size = min;
  if (max > 0 && size > max)
    size = max;
}

}  // namespace

void MergeDefaults(App& app) {
  if (app.Width < 1)
    app.Width = 1024;
  if (app.Height < 1)
    app.Height = 768;
  if (!app.Logger)
    app.Logger = std::make_shared<logger::DefaultLogger>();
  // The value-initialised level is 0, which no enumerator uses (kTrace is 1), so it marks an unset
  // level.
  if (app.LogLevel == logger::LogLevel{})
    app.LogLevel = logger::LogLevel::kInfo;
  if (app.LogLevelProduction == logger::LogLevel{})
    app.LogLevelProduction = logger::LogLevel::kError;
  if (app.CSSDragProperty.empty())
    app.CSSDragProperty = "--frelo-draggable";
  if (app.CSSDragValue.empty())
    app.CSSDragValue = "drag";
  // The record must exist before the two checks below dereference it.
  if (!app.DragAndDrop)
    app.DragAndDrop = std::make_shared<options::DragAndDrop>();
  if (app.DragAndDrop->CSSDropProperty.empty())
    app.DragAndDrop->CSSDropProperty = "--frelo-drop-target";
  if (app.DragAndDrop->CSSDropValue.empty())
    app.DragAndDrop->CSSDropValue = "drop";
  // Only a null pointer counts as unset; a colour the application supplied is kept, whatever its
  // values.
  if (!app.BackgroundColour)
    app.BackgroundColour = std::make_shared<RGBA>(RGBA{255, 255, 255, 255});
  // Runs after the size defaults: width 0 with a MaxWidth of 400 first becomes 1024, then 400.
  ClampSize(app.Width, app.MinWidth, app.MaxWidth);
  ClampSize(app.Height, app.MinHeight, app.MaxHeight);
  app.CSSDragProperty = EscapeHtml(app.CSSDragProperty);
  app.CSSDragValue = EscapeHtml(app.CSSDragValue);
}

}  // namespace frelo::options
