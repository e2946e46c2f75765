# Writes the table engine tests' sample table with Perl's XBase (dBase III with a DBT memo).
#
# Usage: perl dbf_write.pl <table.dbf>
use strict;
use warnings;
use XBase;

my $path = shift;
my $table = XBase->create('name' => $path,
	'field_names' => [qw(NAME QTY PRICE DAY OK NOTE)],
	'field_types' => [qw(C N N D L M)],
	'field_lengths' => [20, 6, 10, 8, 1, 10],
	'field_decimals' => [0, 0, 2, 0, 0, 0]) or die XBase->errstr;
$table->set_record(0, "M\x81ller", 5, 12.5, '20261214', 1, "Notiz \x84\x94\x81\r\nzweite Zeile") or die $table->errstr;
$table->set_record(1, 'Schmidt', -3, 0.25, '', 0, '') or die $table->errstr;
$table->set_record(2, 'Weg', 1, 1, '19990131', 0, "gel\x94scht") or die $table->errstr;
$table->delete_record(2) or die $table->errstr;
$table->close;
