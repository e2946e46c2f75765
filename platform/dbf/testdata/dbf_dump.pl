# Dumps a DBF table with Perl's XBase, for the table engine's tests.
#
# Usage: perl dbf_dump.pl <table.dbf>                 records, as dbf_dump.py prints them
#        perl dbf_dump.pl <table.dbf> <index> [tag]   the NAME field in the index's order
use strict;
use warnings;
use XBase;

my ($path, $index, $tag) = @ARGV;
my $table = XBase->new($path) or die XBase->errstr;
binmode STDOUT;
if (defined $index) {
	my $cursor = $table->prepare_select_with_index(defined $tag ? [$index, $tag] : $index, 'NAME')
		or die $table->errstr;
	while (my @row = $cursor->fetch) {
		my $name = $row[0];
		$name =~ s/ +$//;
		print "$name\n";
	}
	exit 0;
}
my @names = $table->field_names;
my @types = $table->field_types;
my (@live, @deleted);
for my $i (0 .. $table->last_record) {
	my ($del, @values) = $table->get_record($i);
	die $table->errstr unless defined $del;
	my @out;
	for my $k (0 .. $#values) {
		my ($v, $t) = ($values[$k], $types[$k]);
		if (!defined $v) { push @out, ''; }
		elsif ($t eq 'N' or $t eq 'F') { push @out, ($v =~ /\S/ ? sprintf('%.2f', $v) : ''); }
		elsif ($t eq 'L') { push @out, ($v ? 'T' : 'F'); }
		elsif ($t eq 'D') { push @out, ($v =~ /^\d{8}$/ ? $v : ''); }
		else { $v =~ s/ +$//; $v =~ s/\\/\\\\/g; $v =~ s/\r/\\r/g; $v =~ s/\n/\\n/g; push @out, $v; }
	}
	push @{ $del ? \@deleted : \@live }, join('|', @out);
}
print "$_\n" for @live;
print "*$_\n" for @deleted;
