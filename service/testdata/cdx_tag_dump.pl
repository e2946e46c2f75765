#!/usr/bin/perl
# Lists one tag of a CDX file with Perl's XBase::Index, one "key<TAB>recno" line per entry in the tag's
# key order. Usage: cdx_tag_dump.pl FILE TAG [TYPE]   (TYPE N for a numeric key, the default, or C)
use strict;
use warnings;
use XBase::Index;

my ($file, $tag, $type) = @ARGV;
$type = 'N' unless defined $type;
die "usage: cdx_tag_dump.pl FILE TAG\n" unless defined $tag;
# Tag names are kept in upper case in the file, as xBase names are case-insensitive.
my $index = XBase::Index->new($file, 'type' => $type, 'tag' => uc($tag))
	or die "cannot read $file: " . XBase::Index->errstr . "\n";
$index->prepare_select;
while (my ($key, $recno) = $index->fetch) {
	print "$key\t$recno\n";
}
