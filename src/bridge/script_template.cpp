/*
 * Builds script text by substituting markers with values. A field pairs a marker with its finished
 * replacement, and JSON values are first serialized, then escaped, then wrapped in a JSON.parse
 * call. Rendering makes one left-to-right pass that copies the text between markers and appends
 * replacements without rescanning them.
 */
#include "bridge/script_template.h"

namespace brelq::bridge {

TemplateField TemplateField::json(std::string_view name, const nlohmann::json& value) {
    return {"__TEMPLATE_" + std::string(name) + "__", json_parse_expression(value)};
}

TemplateField TemplateField::raw(std::string_view name, std::string text) {
    return {"__RAW_" + std::string(name) + "__", std::move(text)};
}

std::string escape_for_single_quotes(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        // JSON text {"a":"it's"} becomes {"a":"it\'s"}; the JavaScript literal removes the added
        // backslash again before JSON.parse sees the text.
        if (c == '\\' || c == '\'')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

std::string json_parse_expression_from_text(std::string_view json_text) {
    std::string expression = "JSON.parse('";
    expression += escape_for_single_quotes(json_text);
    expression += "')";
    return expression;
}

std::string json_parse_expression(const nlohmann::json& value) {
    return json_parse_expression_from_text(json_text(value));
}

std::string render_template(std::string_view text, std::span<const TemplateField> fields) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // The nearest marker wins; on a tie the earlier field does.
        std::size_t best_at = std::string_view::npos;
        const TemplateField* best = nullptr;
        for (const TemplateField& field : fields) {
            // An empty marker would match at every position and advance by zero, so the loop would
            // never end.
            if (field.marker.empty())
                continue;
            const std::size_t found = text.find(field.marker, at);
            // The strict comparison keeps the earlier field on a tie and also rejects npos,
            // leaving `best` null when no marker remains.
            if (found < best_at) {
                best_at = found;
                best = &field;
            }
        }
        if (!best) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, best_at - at));
        out.append(best->replacement);
        // Skips the marker in the source, not the replacement: in "a__RAW_x__b" the nine-character
        // marker starts at 1, so the search resumes at 10, on "b".
        at = best_at + best->marker.size();
    }
    return out;
}

}  // namespace brelq::bridge
