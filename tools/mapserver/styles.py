"""The service's style table, made from data/mapserver/style.json in the compact format
(format 1, `CompactMultizoomStyleTable`, the one the kit announces): every style's key zooms
name their area, line, label and volume styles by index into shared lists, and the styles are sorted by
id. Label styles name their icons by index into the icon list, whose URLs resolve against the
service's own icon route."""

import json
import os

COMPACT_MULTIZOOM_STYLE_TABLE = 1


def _colour(text):
    """"#AARRGGBB" (or "#RRGGBB", opaque) as a 32-bit ARGB number."""
    if not isinstance(text, str) or not text.startswith("#") or len(text) not in (7, 9):
        raise ValueError(f"a colour is #AARRGGBB or #RRGGBB, not {text!r}")
    value = int(text[1:], 16)
    return value | 0xFF000000 if len(text) == 7 else value


def _with_colours(style):
    """A copy of a style dict whose colour fields (names ending in Argb or Color) are numbers."""
    if isinstance(style, dict):
        return {k: (_colour(v) if k.endswith(("Argb", "Color")) and isinstance(v, str)
                    else _with_colours(v))
                for k, v in style.items()}
    if isinstance(style, list):
        return [_with_colours(v) for v in style]
    return style


class StyleSet:
    """The map style: names to ids, the compact table bytes and the epoch they belong to."""

    def __init__(self, data_dir, schema, base_url=""):
        with open(os.path.join(data_dir, "mapserver", "style.json")) as f:
            table = json.load(f)
        self.schema = schema
        self.epoch = int(table["epoch"])
        self.map_styles = dict(table["mapStyles"])
        icons = list(table.get("icons", []))
        styles = sorted(table["styles"], key=lambda s: s["id"] & ((1 << 64) - 1))
        self._ids = {s["name"]: s["id"] for s in styles}
        if len(self._ids) != len(styles) or len({s["id"] for s in styles}) != len(styles):
            raise ValueError("style names and ids must be unique")
        lists = {"areaStyle": [], "lineStyle": [], "labelStyle": [], "volumeStyle": []}
        compact = []
        for style in styles:
            key_zooms = []
            for key_zoom in sorted(style["keyZooms"], key=lambda k: k["zoom"]):
                entry = {"zoom": key_zoom["zoom"]}
                for kind, shared in lists.items():
                    if kind in key_zoom:
                        sub_style = _with_colours(key_zoom[kind])
                        if sub_style not in shared:
                            shared.append(sub_style)
                        entry[kind] = shared.index(sub_style)
                key_zooms.append(entry)
            compact.append({"id_p": style["id"], "keyZoomArray": key_zooms})
        self.table_message = {
            "multiZoomStyleArray": compact,
            "areaStyleTableArray": lists["areaStyle"],
            "lineStyleTableArray": lists["lineStyle"],
            "labelStyleTableArray": lists["labelStyle"],
            "volumeStyleTableArray": lists["volumeStyle"],
            "iconStyleTableArray": icons,
            "URLTableArray": ["icons/"],
            "URLPrefix": f"{base_url}/",
            "URLSuffix": ".png",
        }
        self.table = schema.encode("dive_raved_client.CompactMultiZoomStyleTable",
                                   self.table_message)
        self.common_style_data = schema.encode("dive_raved_client.CommonStyleData", {})

    def style_id(self, name):
        return self._ids[name]

    def epoch_resources(self, base_url):
        """The epoch resources of the paint parameters: one table URL per map style."""
        return {
            "currentPaintEpoch": self.epoch,
            "styleTableMappingArray": [
                {"mapStyle": number, "URL": f"{base_url}/styles/{name}?epoch={self.epoch}"}
                for name, number in sorted(self.map_styles.items())],
            "styleTableFormat": COMPACT_MULTIZOOM_STYLE_TABLE,
            "commonStyleDataURL": f"{base_url}/styles/common?epoch={self.epoch}",
        }
