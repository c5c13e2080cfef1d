#pragma once
// The item store's tables and indexes as a stored file holds them (unchanged since version 3), written
// out here as a fixed text so that a file made from it checks the store against the format itself.

namespace media_test {

inline constexpr const char* kItemStoreTables =
    "create table item (id integer primary key autoincrement not null, item_id text not null, item_class text, "
    "path text, original_item_id text, original_resource_hash text, download_connection_id text, "
    "download_user_id text, media_info_type integer, media_info_resource_hash text);"
    "create unique index media_info_idx1 on item (item_id);"
    "create table buffer (id text primary key not null, data blob);"
    "create unique index buffer_idx1 on buffer (id);"
    "create table property (item_id integer, scope integer, stream_name text, key text, value_number real, "
    "value_string text, value_boolean integer, value_buffer_id text, value_buffer_mime_type text, "
    "value_fraction_num integer, value_fraction_den integer, value_date_time real, foreign key (item_id) "
    "references item(id) on delete cascade, foreign key (value_buffer_id) references buffer(id));"
    "create index property_idx1 on property (item_id);";

}  // namespace media_test
