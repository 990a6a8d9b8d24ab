"""What the service answers from: the schema IR, the style table, the tile builder, the
client parameter groups and the icons, all made from data/ on first use."""

import copy
import json
import os
import threading

import geometry
import panoramas
import png
import street_map
import styles
import tiles
import wire

# Icons the service can serve, by name: a disc of one colour, its side in pixels and, for a
# capital, a white dot in its middle. The place icons' colour is used nowhere else on the demo's
# map, so a picture shows where one was drawn. None is taller than a name's line, so that a
# label's frame is its text's height whatever its class.
ICONS = {
    "marker": ((219, 68, 55), 32, 0),
    "capital": ((230, 145, 20), 16, 3),
    "city": ((230, 145, 20), 16, 0),
    "town": ((230, 145, 20), 12, 0),
    "dot": ((60, 60, 60), 32, 0),
    # Points of interest at street level, by the group of their class (street_map.POI_GROUPS):
    # drawn as the place icons are, each group in a colour of its own.
    "poi_park": ((70, 155, 80), 12, 0),
    "poi_culture": ((145, 85, 175), 12, 0),
    "poi_education": ((135, 105, 65), 12, 0),
    "poi_health": ((205, 65, 95), 12, 3),
    "poi_shop": ((30, 145, 165), 12, 0),
    "poi_transit": ((45, 95, 200), 12, 3),
    "poi_sport": ((185, 155, 30), 12, 0),
    "poi_marker": ((105, 105, 118), 12, 0),
}


class DataError(Exception):
    """The service was started without what a route needs (no IR, missing data)."""


class MapData:

    def __init__(self, args, base_url):
        if not args.ir:
            raise DataError("the service was started without --ir (the schema IR)")
        self.base_url = base_url
        self.schema = wire.Schema(args.ir)
        self.styles = styles.StyleSet(args.data_dir, self.schema, base_url)
        self.key = tiles.TileKey(args.tile_key, args.tile_key_constant)
        self.streets = street_map.StreetMap(args.data_dir)
        self.tiles = tiles.TileBuilder(geometry.AtlasSet(args.data_dir), self.styles, self.key,
                                       self.styles.epoch,
                                       places=tiles.Places(os.path.join(
                                           args.data_dir, "mapserver", "places.tsv")),
                                       label_fixture=getattr(args, "label_fixture", None),
                                       streets=self.streets,
                                       lakes=geometry.LakeSet(args.data_dir))
        with open(os.path.join(args.data_dir, "mapserver", "client_parameters.json")) as f:
            parameters = json.load(f)
        self.groups = {}
        for type_text, group in parameters["groups"].items():
            group = self._substitute(group)
            group_type = int(type_text)
            content = self.schema.encode("rnv.ParameterGroupProto", group)
            group = dict(group, type=group_type, hash_p=tiles.hash64(content))
            self.groups[group_type] = group
        self._icons = {}
        self._icons_lock = threading.Lock()
        self.panoramas = panoramas.Panoramas(args.data_dir, base_url,
                                             getattr(args, "panorama_sample", None))

    def _substitute(self, value):
        if value == "${epochResources}":
            return self.styles.epoch_resources(self.base_url)
        if isinstance(value, str):
            return value.replace("${base}", self.base_url)
        if isinstance(value, dict):
            return {k: self._substitute(v) for k, v in value.items()}
        if isinstance(value, list):
            return [self._substitute(v) for v in value]
        return copy.deepcopy(value)

    def paint_signing_key(self):
        return self.groups.get(37, {}).get("paintParameters", {}).get("requestSigningKey", 0)

    def icon(self, name):
        """PNG bytes of a named icon, or None."""
        if name not in ICONS:
            return None
        with self._icons_lock:
            if name not in self._icons:
                colour, side, centre = ICONS[name]
                self._icons[name] = png.disc(side, colour, (255, 255, 255) if centre else None,
                                             centre)
            return self._icons[name]


class LazyMapData:
    """Makes the MapData on first use, so that a service started only for fetcher tests needs
    neither IR nor data."""

    def __init__(self, service):
        self._service = service
        self._lock = threading.Lock()
        self._data = None

    def get(self):
        with self._lock:
            if self._data is None:
                self._data = MapData(self._service.args, self._service.base_url)
            return self._data
